/*
 * Defines the numbers and record layouts that controls, their parents and callers use to talk to
 * each other. A caller sends a message constant with its arguments in wParam and lParam; the
 * control answers through the result or through a notification code carried in WM_COMMAND or
 * WM_NOTIFY. Larger arguments travel as the address of one of the structs here, so sender and
 * receiver must agree on field order and size. Message numbers and low style bits have meaning
 * only together with the window class: WM_USER + 1 is PBM_SETRANGE, TBM_GETRANGEMIN and
 * TTM_ACTIVATE alike. The few functions at the end register the classes and read or set state that
 * the messages do not cover.
 */
#pragma once
// The standard controls: "edit", "static", "button", "listbox", "combobox"
// (with its "ComboLBox" drop list), "scrollbar", and the common controls
// "SysDateTimePick32", "SysMonthCal32", "tooltips_class32",
// "msctls_progress32", "msctls_trackbar32" and "SysAnimate32".
//
// The classes are registered when kvplatform loads (and again by
// register_control_classes after a test unregistered them). Each control keeps
// its state behind the first pointer-sized word of its extra bytes, so a
// superclass that adds extra bytes of its own after that word keeps working.
// Controls notify their parent with WM_COMMAND (the id in the low word of
// wParam, the code in the high word, the control in lParam) or WM_NOTIFY, and
// ask the parent for their colours with WM_CTLCOLOR*. Looks are plain: the
// behaviour is what counts.
#include <cstdint>
#include <string>

#include "platform/clock/clock.h"
#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp {

// ---- Edit ----------------------------------------------------------------------
constexpr std::uint32_t ES_LEFT = 0x0000;
// Left, centre and right share the two lowest bits. ES_LEFT is 0 and cannot be found with a bit
// test; it is what remains when neither of the other two is set.
constexpr std::uint32_t ES_CENTER = 0x0001;
constexpr std::uint32_t ES_RIGHT = 0x0002;
constexpr std::uint32_t ES_MULTILINE = 0x0004;
constexpr std::uint32_t ES_UPPERCASE = 0x0008;
constexpr std::uint32_t ES_LOWERCASE = 0x0010;
constexpr std::uint32_t ES_PASSWORD = 0x0020;
constexpr std::uint32_t ES_AUTOVSCROLL = 0x0040;
constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr std::uint32_t ES_NOHIDESEL = 0x0100;
constexpr std::uint32_t ES_OEMCONVERT = 0x0400;
constexpr std::uint32_t ES_READONLY = 0x0800;
constexpr std::uint32_t ES_WANTRETURN = 0x1000;
constexpr std::uint32_t ES_NUMBER = 0x2000;

constexpr std::uint32_t EM_GETSEL = 0x00B0;
constexpr std::uint32_t EM_SETSEL = 0x00B1;
constexpr std::uint32_t EM_GETRECT = 0x00B2;
constexpr std::uint32_t EM_SETRECT = 0x00B3;
constexpr std::uint32_t EM_SETRECTNP = 0x00B4;
constexpr std::uint32_t EM_SCROLL = 0x00B5;
constexpr std::uint32_t EM_LINESCROLL = 0x00B6;
constexpr std::uint32_t EM_SCROLLCARET = 0x00B7;
constexpr std::uint32_t EM_GETMODIFY = 0x00B8;
constexpr std::uint32_t EM_SETMODIFY = 0x00B9;
constexpr std::uint32_t EM_GETLINECOUNT = 0x00BA;
// Goes from a line to a character index; EM_LINEFROMCHAR is the way back.
constexpr std::uint32_t EM_LINEINDEX = 0x00BB;
constexpr std::uint32_t EM_SETHANDLE = 0x00BC;
constexpr std::uint32_t EM_GETHANDLE = 0x00BD;
constexpr std::uint32_t EM_GETTHUMB = 0x00BE;
constexpr std::uint32_t EM_LINELENGTH = 0x00C1;
constexpr std::uint32_t EM_REPLACESEL = 0x00C2;
constexpr std::uint32_t EM_GETLINE = 0x00C4;
constexpr std::uint32_t EM_LIMITTEXT = 0x00C5;
// The same number as EM_LIMITTEXT, so a switch may have a case for only one of the two names; a
// second case would not compile.
constexpr std::uint32_t EM_SETLIMITTEXT = 0x00C5;
constexpr std::uint32_t EM_CANUNDO = 0x00C6;
constexpr std::uint32_t EM_UNDO = 0x00C7;
constexpr std::uint32_t EM_FMTLINES = 0x00C8;
constexpr std::uint32_t EM_LINEFROMCHAR = 0x00C9;
constexpr std::uint32_t EM_SETTABSTOPS = 0x00CB;
constexpr std::uint32_t EM_SETPASSWORDCHAR = 0x00CC;
constexpr std::uint32_t EM_EMPTYUNDOBUFFER = 0x00CD;
constexpr std::uint32_t EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr std::uint32_t EM_SETREADONLY = 0x00CF;
constexpr std::uint32_t EM_GETPASSWORDCHAR = 0x00D2;
constexpr std::uint32_t EM_SETMARGINS = 0x00D3;
constexpr std::uint32_t EM_GETMARGINS = 0x00D4;
constexpr std::uint32_t EM_GETLIMITTEXT = 0x00D5;
constexpr std::uint32_t EM_POSFROMCHAR = 0x00D6;
constexpr std::uint32_t EM_CHARFROMPOS = 0x00D7;

// Notification codes are 16 bits wide because they share wParam with the control id. EN_CHANGE
// from a control with id 7 arrives as 0x03000007: code 0x0300 in the high word, id 7 in the low
// word.
constexpr std::uint16_t EN_SETFOCUS = 0x0100;
constexpr std::uint16_t EN_KILLFOCUS = 0x0200;
constexpr std::uint16_t EN_CHANGE = 0x0300;
constexpr std::uint16_t EN_UPDATE = 0x0400;
constexpr std::uint16_t EN_ERRSPACE = 0x0500;
constexpr std::uint16_t EN_MAXTEXT = 0x0501;
constexpr std::uint16_t EN_HSCROLL = 0x0601;
constexpr std::uint16_t EN_VSCROLL = 0x0602;

// ---- Static ----------------------------------------------------------------------
constexpr std::uint32_t SS_LEFT = 0x00;
// The SS_ values up to SS_ETCHEDFRAME are an enumeration, not flags. SS_ICON (3) has the bits of
// SS_CENTER and SS_RIGHT, so a single-bit test would take an icon for centred text.
constexpr std::uint32_t SS_CENTER = 0x01;
constexpr std::uint32_t SS_RIGHT = 0x02;
constexpr std::uint32_t SS_ICON = 0x03;
constexpr std::uint32_t SS_BLACKRECT = 0x04;
constexpr std::uint32_t SS_GRAYRECT = 0x05;
constexpr std::uint32_t SS_WHITERECT = 0x06;
constexpr std::uint32_t SS_BLACKFRAME = 0x07;
constexpr std::uint32_t SS_GRAYFRAME = 0x08;
constexpr std::uint32_t SS_WHITEFRAME = 0x09;
constexpr std::uint32_t SS_SIMPLE = 0x0B;
constexpr std::uint32_t SS_LEFTNOWORDWRAP = 0x0C;
constexpr std::uint32_t SS_OWNERDRAW = 0x0D;
constexpr std::uint32_t SS_BITMAP = 0x0E;
constexpr std::uint32_t SS_ENHMETAFILE = 0x0F;
constexpr std::uint32_t SS_ETCHEDHORZ = 0x10;
constexpr std::uint32_t SS_ETCHEDVERT = 0x11;
constexpr std::uint32_t SS_ETCHEDFRAME = 0x12;
// Cuts the type out of the style before it is compared. SS_BITMAP with SS_CENTERIMAGE is 0x20E;
// masked with 0x1F it gives 0x0E, which is SS_BITMAP again.
constexpr std::uint32_t SS_TYPEMASK = 0x1F;
// From here on the values are real flags above the type mask and can be combined with a type and
// with each other.
constexpr std::uint32_t SS_NOPREFIX = 0x80;
constexpr std::uint32_t SS_NOTIFY = 0x100;
constexpr std::uint32_t SS_CENTERIMAGE = 0x200;
constexpr std::uint32_t SS_SUNKEN = 0x1000;

constexpr std::uint32_t STM_SETICON = 0x0170;
constexpr std::uint32_t STM_GETICON = 0x0171;
constexpr std::uint32_t STM_SETIMAGE = 0x0172;
constexpr std::uint32_t STM_GETIMAGE = 0x0173;
// Zero is a real code here, so a parent must not read a zero high word as "no notification".
// BN_CLICKED is 0 too; only the sending control tells the two apart.
constexpr std::uint16_t STN_CLICKED = 0;
constexpr std::uint16_t STN_DBLCLK = 1;

// ---- Button -----------------------------------------------------------------------
constexpr std::uint32_t BS_PUSHBUTTON = 0x00;
// The button types also count upwards inside the low four bits and must be compared as a whole
// after masking with BS_TYPEMASK.
constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x01;
constexpr std::uint32_t BS_CHECKBOX = 0x02;
constexpr std::uint32_t BS_AUTOCHECKBOX = 0x03;
constexpr std::uint32_t BS_RADIOBUTTON = 0x04;
constexpr std::uint32_t BS_3STATE = 0x05;
constexpr std::uint32_t BS_AUTO3STATE = 0x06;
constexpr std::uint32_t BS_GROUPBOX = 0x07;
constexpr std::uint32_t BS_USERBUTTON = 0x08;
constexpr std::uint32_t BS_AUTORADIOBUTTON = 0x09;
constexpr std::uint32_t BS_PUSHBOX = 0x0A;
// Contains both bits of BS_AUTOCHECKBOX: 0x0B & 0x03 is 0x03. Testing for the check box type
// without BS_TYPEMASK and an equality would therefore match owner-drawn buttons.
constexpr std::uint32_t BS_OWNERDRAW = 0x0B;
// Example: BS_NOTIFY with BS_AUTORADIOBUTTON is 0x4009, and 0x4009 & 0x0F gives 0x09, the bare
// type.
constexpr std::uint32_t BS_TYPEMASK = 0x0F;
constexpr std::uint32_t BS_LEFTTEXT = 0x20;
constexpr std::uint32_t BS_ICON = 0x40;
// The picture flags lie outside BS_TYPEMASK, so they modify a button type and do not replace it.
constexpr std::uint32_t BS_BITMAP = 0x80;
constexpr std::uint32_t BS_PUSHLIKE = 0x1000;
constexpr std::uint32_t BS_MULTILINE = 0x2000;
constexpr std::uint32_t BS_NOTIFY = 0x4000;
constexpr std::uint32_t BS_FLAT = 0x8000;

constexpr std::uint32_t BM_GETCHECK = 0x00F0;
constexpr std::uint32_t BM_SETCHECK = 0x00F1;
constexpr std::uint32_t BM_GETSTATE = 0x00F2;
constexpr std::uint32_t BM_SETSTATE = 0x00F3;
constexpr std::uint32_t BM_SETSTYLE = 0x00F4;
constexpr std::uint32_t BM_CLICK = 0x00F5;
constexpr std::uint32_t BM_GETIMAGE = 0x00F6;
constexpr std::uint32_t BM_SETIMAGE = 0x00F7;
constexpr std::uint32_t BST_UNCHECKED = 0;
// The check state is a number from 0 to 2 in the two lowest bits, while BST_PUSHED and BST_FOCUS
// are flags above it. A checked button with the focus has state 9; 9 & 3 gives back BST_CHECKED.
constexpr std::uint32_t BST_CHECKED = 1;
constexpr std::uint32_t BST_INDETERMINATE = 2;
constexpr std::uint32_t BST_PUSHED = 4;
constexpr std::uint32_t BST_FOCUS = 8;
// A menu command also reaches a window as WM_COMMAND with a zero high word. The control handle in
// lParam is what marks a button click.
constexpr std::uint16_t BN_CLICKED = 0;
constexpr std::uint16_t BN_PAINT = 1;
constexpr std::uint16_t BN_DISABLE = 4;
constexpr std::uint16_t BN_DOUBLECLICKED = 5;
constexpr std::uint16_t BN_SETFOCUS = 6;
constexpr std::uint16_t BN_KILLFOCUS = 7;

// ---- List box -----------------------------------------------------------------------
constexpr std::uint32_t LBS_NOTIFY = 0x0001;
// Unlike the static and button types, the list box styles are independent bits, one per property.
constexpr std::uint32_t LBS_SORT = 0x0002;
constexpr std::uint32_t LBS_NOREDRAW = 0x0004;
constexpr std::uint32_t LBS_MULTIPLESEL = 0x0008;
constexpr std::uint32_t LBS_OWNERDRAWFIXED = 0x0010;
constexpr std::uint32_t LBS_OWNERDRAWVARIABLE = 0x0020;
constexpr std::uint32_t LBS_HASSTRINGS = 0x0040;
constexpr std::uint32_t LBS_USETABSTOPS = 0x0080;
constexpr std::uint32_t LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr std::uint32_t LBS_MULTICOLUMN = 0x0200;
constexpr std::uint32_t LBS_WANTKEYBOARDINPUT = 0x0400;
constexpr std::uint32_t LBS_EXTENDEDSEL = 0x0800;
constexpr std::uint32_t LBS_DISABLENOSCROLL = 0x1000;
constexpr std::uint32_t LBS_NODATA = 0x2000;
constexpr std::uint32_t LBS_NOSEL = 0x4000;
constexpr std::uint32_t LBS_COMBOBOX = 0x8000;
// Mixes list box bits from the low word with general window bits. The result is a complete set to
// combine with WS_CHILD and the like, not a single property that can be tested with a plain
// non-zero check.
constexpr std::uint32_t LBS_STANDARD = LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER;

constexpr std::uint32_t LB_ADDSTRING = 0x0180;
constexpr std::uint32_t LB_INSERTSTRING = 0x0181;
constexpr std::uint32_t LB_DELETESTRING = 0x0182;
constexpr std::uint32_t LB_SELITEMRANGEEX = 0x0183;
constexpr std::uint32_t LB_RESETCONTENT = 0x0184;
constexpr std::uint32_t LB_SETSEL = 0x0185;
constexpr std::uint32_t LB_SETCURSEL = 0x0186;
constexpr std::uint32_t LB_GETSEL = 0x0187;
constexpr std::uint32_t LB_GETCURSEL = 0x0188;
constexpr std::uint32_t LB_GETTEXT = 0x0189;
constexpr std::uint32_t LB_GETTEXTLEN = 0x018A;
constexpr std::uint32_t LB_GETCOUNT = 0x018B;
constexpr std::uint32_t LB_SELECTSTRING = 0x018C;
constexpr std::uint32_t LB_DIR = 0x018D;
constexpr std::uint32_t LB_GETTOPINDEX = 0x018E;
constexpr std::uint32_t LB_FINDSTRING = 0x018F;
constexpr std::uint32_t LB_GETSELCOUNT = 0x0190;
constexpr std::uint32_t LB_GETSELITEMS = 0x0191;
constexpr std::uint32_t LB_SETTABSTOPS = 0x0192;
constexpr std::uint32_t LB_GETHORIZONTALEXTENT = 0x0193;
constexpr std::uint32_t LB_SETHORIZONTALEXTENT = 0x0194;
constexpr std::uint32_t LB_SETCOLUMNWIDTH = 0x0195;
constexpr std::uint32_t LB_ADDFILE = 0x0196;
constexpr std::uint32_t LB_SETTOPINDEX = 0x0197;
constexpr std::uint32_t LB_GETITEMRECT = 0x0198;
constexpr std::uint32_t LB_GETITEMDATA = 0x0199;
constexpr std::uint32_t LB_SETITEMDATA = 0x019A;
constexpr std::uint32_t LB_SELITEMRANGE = 0x019B;
constexpr std::uint32_t LB_SETANCHORINDEX = 0x019C;
constexpr std::uint32_t LB_GETANCHORINDEX = 0x019D;
constexpr std::uint32_t LB_SETCARETINDEX = 0x019E;
constexpr std::uint32_t LB_GETCARETINDEX = 0x019F;
constexpr std::uint32_t LB_SETITEMHEIGHT = 0x01A0;
constexpr std::uint32_t LB_GETITEMHEIGHT = 0x01A1;
// The numbers jump from 0x01A2 to LB_SETLOCALE at 0x01A5, so a range test over the LB_ block also
// takes in two values that have no name here.
constexpr std::uint32_t LB_FINDSTRINGEXACT = 0x01A2;
constexpr std::uint32_t LB_SETLOCALE = 0x01A5;
constexpr std::uint32_t LB_GETLOCALE = 0x01A6;
constexpr std::uint32_t LB_SETCOUNT = 0x01A7;
constexpr std::uint32_t LB_INITSTORAGE = 0x01A8;
constexpr std::uint32_t LB_ITEMFROMPOINT = 0x01A9;
// Equal to the first valid index. For messages that return an index, 0 means item 0, and failure
// has to be recognised by a negative result.
constexpr LRESULT LB_OKAY = 0;
// Item data is a free pointer-sized value, so a stored -1 cannot be told from this error in the
// answer to LB_GETITEMDATA.
constexpr LRESULT LB_ERR = -1;
constexpr LRESULT LB_ERRSPACE = -2;

// The cast wraps -2 to 0xFFFE, which is how the code looks once taken from the high word of
// wParam. Comparing that word with a plain -2 would fail, because it is promoted to 65534.
constexpr std::uint16_t LBN_ERRSPACE = static_cast<std::uint16_t>(-2);
constexpr std::uint16_t LBN_SELCHANGE = 1;
constexpr std::uint16_t LBN_DBLCLK = 2;
// The list box and combo box codes agree for 1 and 2 only. A 3 is LBN_SELCANCEL here but
// CBN_SETFOCUS there, so a code passed on from a list to a combo box's parent has to be
// translated.
constexpr std::uint16_t LBN_SELCANCEL = 3;
constexpr std::uint16_t LBN_SETFOCUS = 4;
constexpr std::uint16_t LBN_KILLFOCUS = 5;

// LB_DIR and CB_DIR attributes.
constexpr std::uint32_t DDL_READWRITE = 0x0000;
// The attributes are bits to be combined; DDL_READWRITE is 0 and adds nothing to a mask.
constexpr std::uint32_t DDL_READONLY = 0x0001;
constexpr std::uint32_t DDL_HIDDEN = 0x0002;
constexpr std::uint32_t DDL_SYSTEM = 0x0004;
constexpr std::uint32_t DDL_DIRECTORY = 0x0010;
constexpr std::uint32_t DDL_ARCHIVE = 0x0020;
constexpr std::uint32_t DDL_DRIVES = 0x4000;
constexpr std::uint32_t DDL_EXCLUSIVE = 0x8000;

// ---- Combo box ----------------------------------------------------------------------
constexpr std::uint32_t CBS_SIMPLE = 0x0001;
constexpr std::uint32_t CBS_DROPDOWN = 0x0002;
// Equals CBS_SIMPLE | CBS_DROPDOWN, so the three kinds must be compared after masking with 3. A
// test of style & CBS_SIMPLE is also true for a drop-down list.
constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0003;
constexpr std::uint32_t CBS_OWNERDRAWFIXED = 0x0010;
// The two owner-draw bits have the same values as their LBS_ counterparts, but the styles further
// down do not.
constexpr std::uint32_t CBS_OWNERDRAWVARIABLE = 0x0020;
constexpr std::uint32_t CBS_AUTOHSCROLL = 0x0040;
constexpr std::uint32_t CBS_OEMCONVERT = 0x0080;
// Not the bit of LBS_SORT: 0x0100 in a list box style is LBS_NOINTEGRALHEIGHT, and CBS_HASSTRINGS
// (0x0200) is LBS_MULTICOLUMN. Styles meant for the inner list need mapping bit by bit.
constexpr std::uint32_t CBS_SORT = 0x0100;
constexpr std::uint32_t CBS_HASSTRINGS = 0x0200;
constexpr std::uint32_t CBS_NOINTEGRALHEIGHT = 0x0400;
constexpr std::uint32_t CBS_DISABLENOSCROLL = 0x0800;
constexpr std::uint32_t CBS_UPPERCASE = 0x2000;
constexpr std::uint32_t CBS_LOWERCASE = 0x4000;

constexpr std::uint32_t CB_GETEDITSEL = 0x0140;
constexpr std::uint32_t CB_LIMITTEXT = 0x0141;
constexpr std::uint32_t CB_SETEDITSEL = 0x0142;
// CB_ and LB_ messages with matching names have different numbers and no fixed distance between
// them: CB_ADDSTRING is 0x3D below LB_ADDSTRING, CB_GETCOUNT 0x45 below LB_GETCOUNT.
constexpr std::uint32_t CB_ADDSTRING = 0x0143;
constexpr std::uint32_t CB_DELETESTRING = 0x0144;
constexpr std::uint32_t CB_DIR = 0x0145;
constexpr std::uint32_t CB_GETCOUNT = 0x0146;
constexpr std::uint32_t CB_GETCURSEL = 0x0147;
constexpr std::uint32_t CB_GETLBTEXT = 0x0148;
constexpr std::uint32_t CB_GETLBTEXTLEN = 0x0149;
constexpr std::uint32_t CB_INSERTSTRING = 0x014A;
constexpr std::uint32_t CB_RESETCONTENT = 0x014B;
constexpr std::uint32_t CB_FINDSTRING = 0x014C;
constexpr std::uint32_t CB_SELECTSTRING = 0x014D;
constexpr std::uint32_t CB_SETCURSEL = 0x014E;
constexpr std::uint32_t CB_SHOWDROPDOWN = 0x014F;
constexpr std::uint32_t CB_GETITEMDATA = 0x0150;
constexpr std::uint32_t CB_SETITEMDATA = 0x0151;
constexpr std::uint32_t CB_GETDROPPEDCONTROLRECT = 0x0152;
constexpr std::uint32_t CB_SETITEMHEIGHT = 0x0153;
constexpr std::uint32_t CB_GETITEMHEIGHT = 0x0154;
constexpr std::uint32_t CB_SETEXTENDEDUI = 0x0155;
constexpr std::uint32_t CB_GETEXTENDEDUI = 0x0156;
constexpr std::uint32_t CB_GETDROPPEDSTATE = 0x0157;
constexpr std::uint32_t CB_FINDSTRINGEXACT = 0x0158;
constexpr std::uint32_t CB_SETLOCALE = 0x0159;
constexpr std::uint32_t CB_GETLOCALE = 0x015A;
constexpr std::uint32_t CB_GETTOPINDEX = 0x015B;
constexpr std::uint32_t CB_SETTOPINDEX = 0x015C;
constexpr std::uint32_t CB_GETHORIZONTALEXTENT = 0x015D;
constexpr std::uint32_t CB_SETHORIZONTALEXTENT = 0x015E;
constexpr std::uint32_t CB_GETDROPPEDWIDTH = 0x015F;
constexpr std::uint32_t CB_SETDROPPEDWIDTH = 0x0160;
constexpr std::uint32_t CB_INITSTORAGE = 0x0161;
constexpr std::uint32_t CB_GETCOMBOBOXINFO = 0x0164;
constexpr LRESULT CB_OKAY = 0;
constexpr LRESULT CB_ERR = -1;
constexpr LRESULT CB_ERRSPACE = -2;

// Wraps to 0xFFFF, whereas LBN_ERRSPACE is 0xFFFE. It also differs from CB_ERRSPACE (-2), which is
// a message result and not a notification code.
constexpr std::uint16_t CBN_ERRSPACE = static_cast<std::uint16_t>(-1);
constexpr std::uint16_t CBN_SELCHANGE = 1;
constexpr std::uint16_t CBN_DBLCLK = 2;
constexpr std::uint16_t CBN_SETFOCUS = 3;
constexpr std::uint16_t CBN_KILLFOCUS = 4;
constexpr std::uint16_t CBN_EDITCHANGE = 5;
constexpr std::uint16_t CBN_EDITUPDATE = 6;
constexpr std::uint16_t CBN_DROPDOWN = 7;
constexpr std::uint16_t CBN_CLOSEUP = 8;
constexpr std::uint16_t CBN_SELENDOK = 9;
constexpr std::uint16_t CBN_SELENDCANCEL = 10;

// Child ids inside a combo box.
constexpr std::int32_t kComboEditId = 1001;
// notify() puts a control's id into the low word of wParam, cut to 16 bits. Both ids fit
// unchanged, and they must stay different so that a receiver can tell the edit's notifications
// from the list's.
constexpr std::int32_t kComboListId = 1000;

// ---- Scroll bar control ---------------------------------------------------------------
constexpr std::uint32_t SBS_HORZ = 0x0000;
// Vertical is the bit to test; SBS_HORZ is 0 and means only that this bit is absent.
constexpr std::uint32_t SBS_VERT = 0x0001;
constexpr std::uint32_t SBM_SETPOS = 0x00E0;
constexpr std::uint32_t SBM_GETPOS = 0x00E1;
constexpr std::uint32_t SBM_SETRANGE = 0x00E2;
constexpr std::uint32_t SBM_GETRANGE = 0x00E3;
constexpr std::uint32_t SBM_ENABLE_ARROWS = 0x00E4;
constexpr std::uint32_t SBM_SETRANGEREDRAW = 0x00E6;
constexpr std::uint32_t SBM_SETSCROLLINFO = 0x00E9;
constexpr std::uint32_t SBM_GETSCROLLINFO = 0x00EA;

// ---- Owner draw ----------------------------------------------------------------------
constexpr std::uint32_t ODT_MENU = 1;
// Goes into the CtlType field of the owner-draw records and tells a parent with several kinds of
// owner-drawn controls which one is asking.
constexpr std::uint32_t ODT_LISTBOX = 2;
constexpr std::uint32_t ODT_COMBOBOX = 3;
constexpr std::uint32_t ODT_BUTTON = 4;
constexpr std::uint32_t ODT_STATIC = 5;
constexpr std::uint32_t ODA_DRAWENTIRE = 1;
// The ODA_ values say why a draw is requested and go into itemAction; they are bits and may arrive
// together.
constexpr std::uint32_t ODA_SELECT = 2;
constexpr std::uint32_t ODA_FOCUS = 4;
constexpr std::uint32_t ODS_SELECTED = 0x0001;
// Has the same value as ODA_FOCUS, so mixing up itemAction and itemState would turn a focus change
// into a disabled look.
constexpr std::uint32_t ODS_DISABLED = 0x0004;
constexpr std::uint32_t ODS_CHECKED = 0x0008;
constexpr std::uint32_t ODS_FOCUS = 0x0010;

// The lParam of CB_GETCOMBOBOXINFO (cbSize set by the caller): the field
// and the arrow in the combo box's client coordinates, the combo box, its
// edit (none for a drop-down list) and its list.
struct ComboBoxInfo {
  // Must hold sizeof(ComboBoxInfo) before the call. It is the receiver's only means to see that
  // the caller's record has the layout it is about to fill.
  std::uint32_t cbSize;
  gdi::Rect rcItem;
  gdi::Rect rcButton;
  std::uint32_t stateButton;
  HWND hwndCombo;
  HWND hwndItem;
  HWND hwndList;
};

// The lParam of WM_DRAWITEM.
struct DrawItemStruct {
  std::uint32_t CtlType;
  std::uint32_t CtlID;
  // Unsigned, so an index of -1 for "no item" reads as 0xFFFFFFFF. Check for it before using the
  // value to look up an item.
  std::uint32_t itemID;
  // ODA_ bits: what changed since the last draw.
  std::uint32_t itemAction;
  // ODS_ bits: how the item should look after the draw.
  std::uint32_t itemState;
  HWND hwndItem;
  // Lent for the length of the message. Objects the parent selects into it should be put back
  // before returning, since the control may go on drawing with it.
  HDC hDC;
  gdi::Rect rcItem;
  // The value the application attached to the item, wide enough to carry a pointer.
  std::uintptr_t itemData;
};
// The lParam of WM_MEASUREITEM.
struct MeasureItemStruct {
  std::uint32_t CtlType;
  // This record has no window handle, unlike DrawItemStruct, so the id is what identifies the
  // control.
  std::uint32_t CtlID;
  std::uint32_t itemID;
  std::uint32_t itemWidth;
  // An answer, not only an input: the parent writes the size here and the control reads it back
  // after the message returns.
  std::uint32_t itemHeight;
  std::uintptr_t itemData;
};
// The lParam of WM_COMPAREITEM.
struct CompareItemStruct {
  std::uint32_t CtlType;
  std::uint32_t CtlID;
  HWND hwndItem;
  // The record holds two items side by side, each as an index and its data. The parent's verdict
  // is the message result: negative, zero or positive for the first item sorting before, equal to
  // or after the second.
  std::uint32_t itemID1;
  std::uintptr_t itemData1;
  std::uint32_t itemID2;
  std::uintptr_t itemData2;
  std::uint32_t dwLocaleId;
};
// The lParam of WM_DELETEITEM.
struct DeleteItemStruct {
  std::uint32_t CtlType;
  std::uint32_t CtlID;
  std::uint32_t itemID;
  HWND hwndItem;
  // The item is going away, so this message is the parent's chance to release whatever the value
  // points to.
  std::uintptr_t itemData;
};

// ---- WM_GETDLGCODE answers --------------------------------------------------------------
constexpr std::uint32_t DLGC_WANTARROWS = 0x0001;
constexpr std::uint32_t DLGC_WANTTAB = 0x0002;
constexpr std::uint32_t DLGC_WANTALLKEYS = 0x0004;
// The same bit as DLGC_WANTALLKEYS. An answer containing it cannot show which name was meant, and
// a switch can list only one of them.
constexpr std::uint32_t DLGC_WANTMESSAGE = 0x0004;
constexpr std::uint32_t DLGC_HASSETSEL = 0x0008;
// The answers are bits and are combined: a default push button replies DLGC_BUTTON |
// DLGC_DEFPUSHBUTTON, which is 0x2010.
constexpr std::uint32_t DLGC_DEFPUSHBUTTON = 0x0010;
constexpr std::uint32_t DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr std::uint32_t DLGC_RADIOBUTTON = 0x0040;
constexpr std::uint32_t DLGC_WANTCHARS = 0x0080;
constexpr std::uint32_t DLGC_STATIC = 0x0100;
constexpr std::uint32_t DLGC_BUTTON = 0x2000;

// ---- WM_NOTIFY ---------------------------------------------------------------------
struct NmHdr {
  // NmHdr is the first member of every larger notification record below. This lets a parent read
  // lParam as an NmHdr first, look at code, and only then cast to the full type; moving the header
  // inside such a record would break that.
  HWND hwndFrom;
  std::uintptr_t idFrom;
  // Unsigned although the common codes are written as negative numbers; compare it with the
  // constants, not with a signed literal in a wider type.
  std::uint32_t code;
};

// Common notification codes.
constexpr std::uint32_t NM_CLICK = static_cast<std::uint32_t>(-2);
// The cast makes -3 into 0xFFFFFFFD, matching the unsigned code field of NmHdr without a signed
// comparison.
constexpr std::uint32_t NM_DBLCLK = static_cast<std::uint32_t>(-3);
constexpr std::uint32_t NM_RCLICK = static_cast<std::uint32_t>(-5);
constexpr std::uint32_t NM_RDBLCLK = static_cast<std::uint32_t>(-6);

// Header controls: the messages, records and notifications that an own
// header implementation speaks (the platform has no header class).
constexpr std::uint32_t HDS_BUTTONS = 0x0002;
constexpr std::uint32_t HDM_FIRST = 0x1200;
constexpr std::uint32_t HDM_GETITEMCOUNT = HDM_FIRST + 0;
constexpr std::uint32_t HDM_DELETEITEM = HDM_FIRST + 2;
constexpr std::uint32_t HDM_LAYOUT = HDM_FIRST + 5;
constexpr std::uint32_t HDM_HITTEST = HDM_FIRST + 6;
constexpr std::uint32_t HDM_INSERTITEMW = HDM_FIRST + 10;
constexpr std::uint32_t HDM_GETITEMW = HDM_FIRST + 11;
constexpr std::uint32_t HDM_SETITEMW = HDM_FIRST + 12;
// The HDI_ bits go into HdItem::mask and name the fields that take part in a get or a set.
constexpr std::uint32_t HDI_WIDTH = 0x0001;
constexpr std::uint32_t HDI_TEXT = 0x0002;
constexpr std::uint32_t HDI_FORMAT = 0x0004;
constexpr std::uint32_t HDI_LPARAM = 0x0008;
constexpr std::uint32_t HDI_BITMAP = 0x0010;
constexpr std::int32_t HDF_LEFT = 0;
// Right is 1 and centre is 2, the reverse of ES_ and SS_, where centre is 1. An alignment must not
// be copied between these families as a number.
constexpr std::int32_t HDF_RIGHT = 1;
constexpr std::int32_t HDF_CENTER = 2;
constexpr std::int32_t HDF_OWNERDRAW = 0x8000;
constexpr std::uint32_t HHT_NOWHERE = 0x0001;
constexpr std::uint32_t HHT_ONHEADER = 0x0002;
constexpr std::uint32_t HHT_ONDIVIDER = 0x0004;
constexpr std::uint32_t HHT_ONDIVOPEN = 0x0008;
constexpr std::uint32_t HHT_ABOVE = 0x0100;
constexpr std::uint32_t HHT_BELOW = 0x0200;
// To the right is the lower bit here, while for list views LVNI_TOLEFT is the lower one (0x0400).
constexpr std::uint32_t HHT_TORIGHT = 0x0400;
constexpr std::uint32_t HHT_TOLEFT = 0x0800;
constexpr std::uint32_t HDN_ITEMCHANGINGW = static_cast<std::uint32_t>(-320);
constexpr std::uint32_t HDN_ITEMCHANGEDW = static_cast<std::uint32_t>(-321);
constexpr std::uint32_t HDN_ITEMCLICKW = static_cast<std::uint32_t>(-322);
constexpr std::uint32_t HDN_ITEMDBLCLICKW = static_cast<std::uint32_t>(-323);
constexpr std::uint32_t HDN_DIVIDERDBLCLICKW = static_cast<std::uint32_t>(-325);
constexpr std::uint32_t HDN_BEGINTRACKW = static_cast<std::uint32_t>(-326);
// The end of a drag is numbered before the tracking steps: begin is -326, end -327, track -328. Do
// not rely on numeric order to follow the course of a drag.
constexpr std::uint32_t HDN_ENDTRACKW = static_cast<std::uint32_t>(-327);
constexpr std::uint32_t HDN_TRACKW = static_cast<std::uint32_t>(-328);
// Lies well apart from the ODT_ values 1 to 5 of the other owner-drawn kinds.
constexpr std::uint32_t ODT_HEADER = 100;

// HDITEMW.
struct HdItem {
  // Only the fields named by HDI_ bits count; the others may hold anything and must not be read.
  std::uint32_t mask;
  std::int32_t cxy;
  // When an item is set this is the text to read; when it is fetched it is the caller's buffer,
  // with room for cchTextMax characters.
  char16_t* pszText;
  HBITMAP hbm;
  std::int32_t cchTextMax;
  std::int32_t fmt;
  LPARAM lParam;
};
// NMHEADERW.
struct NmHeader {
  NmHdr hdr;
  std::int32_t iItem;
  std::int32_t iButton;
  // Points to a record of the sender that is good only while the notification runs; copy what is
  // needed later.
  HdItem* pitem;
};
// HDHITTESTINFO.
struct HdHitTestInfo {
  // The caller fills in the point; the header fills in the flags (HHT_ bits) and the item.
  gdi::Point pt;
  std::uint32_t flags;
  std::int32_t iItem;
};
// HDLAYOUT.
struct HdLayout {
  // Both pointers refer to the caller's records. The header takes its space out of the rectangle
  // and writes its own place to pwpos.
  gdi::Rect* prc;
  usr::WindowPos* pwpos;
};

// List views: the messages, records and notifications that an own list
// view speaks (the platform has no list-view class).
constexpr std::uint32_t LVIF_TEXT = 0x0001;
constexpr std::uint32_t LVIF_IMAGE = 0x0002;
constexpr std::uint32_t LVIF_PARAM = 0x0004;
constexpr std::uint32_t LVIF_STATE = 0x0008;
constexpr std::uint32_t LVIS_FOCUSED = 0x0001;
constexpr std::uint32_t LVIS_SELECTED = 0x0002;
constexpr std::uint32_t LVIS_CUT = 0x0004;
constexpr std::uint32_t LVIS_DROPHILITED = 0x0008;
constexpr std::uint32_t LVNI_ALL = 0x0000;
// The four state conditions have the same values as LVIS_FOCUSED to LVIS_DROPHILITED, so they can
// be tested directly against an item's state. The directions start above them at 0x0100.
constexpr std::uint32_t LVNI_FOCUSED = 0x0001;
constexpr std::uint32_t LVNI_SELECTED = 0x0002;
constexpr std::uint32_t LVNI_CUT = 0x0004;
constexpr std::uint32_t LVNI_DROPHILITED = 0x0008;
constexpr std::uint32_t LVNI_ABOVE = 0x0100;
constexpr std::uint32_t LVNI_BELOW = 0x0200;
constexpr std::uint32_t LVNI_TOLEFT = 0x0400;
constexpr std::uint32_t LVNI_TORIGHT = 0x0800;
constexpr std::uint32_t LVFI_PARAM = 0x0001;
// The LVFI_ bits select which field of LvFindInfo is the search key and how it is matched.
constexpr std::uint32_t LVFI_STRING = 0x0002;
constexpr std::uint32_t LVFI_PARTIAL = 0x0008;
constexpr std::uint32_t LVFI_WRAP = 0x0020;
constexpr std::uint32_t LVFI_NEARESTXY = 0x0040;
constexpr std::uint32_t LVCF_FMT = 0x0001;
constexpr std::uint32_t LVCF_WIDTH = 0x0002;
constexpr std::uint32_t LVCF_TEXT = 0x0004;
constexpr std::uint32_t LVCF_SUBITEM = 0x0008;
constexpr std::uint32_t LVN_ITEMCHANGING = static_cast<std::uint32_t>(-100);
constexpr std::uint32_t LVN_ITEMCHANGED = static_cast<std::uint32_t>(-101);
constexpr std::uint32_t LVN_INSERTITEM = static_cast<std::uint32_t>(-102);
constexpr std::uint32_t LVN_DELETEITEM = static_cast<std::uint32_t>(-103);
constexpr std::uint32_t LVN_DELETEALLITEMS = static_cast<std::uint32_t>(-104);
constexpr std::uint32_t LVN_COLUMNCLICK = static_cast<std::uint32_t>(-108);
constexpr std::uint32_t LVN_GETDISPINFOW = static_cast<std::uint32_t>(-177);
// The text that the parent supplies on demand (LPSTR_TEXTCALLBACKW).
inline char16_t* const LPSTR_TEXTCALLBACKW = reinterpret_cast<char16_t*>(static_cast<std::intptr_t>(-1));

// LVITEMW (its leading fields).
struct LvItem {
  std::uint32_t mask;
  std::int32_t iItem;
  std::int32_t iSubItem;
  std::uint32_t state;
  // Names the bits of state that are meant. With an old state of 3 (focused and selected),
  // stateMask 2 and state 0, the new state is (3 & ~2) | (0 & 2) = 1: the selection goes and the
  // focus stays.
  std::uint32_t stateMask;
  // May be LPSTR_TEXTCALLBACKW, which is a marker and not an address. Compare with it before
  // reading any characters.
  char16_t* pszText;
  std::int32_t cchTextMax;
  std::int32_t iImage;
  LPARAM lParam;
};
// LVCOLUMNW.
struct LvColumn {
  // LVCF_ bits here, not the LVIF_ bits that LvItem uses; the two sets give different meanings to
  // the same values.
  std::uint32_t mask;
  std::int32_t fmt;
  std::int32_t cx;
  char16_t* pszText;
  std::int32_t cchTextMax;
  std::int32_t iSubItem;
};
// LVFINDINFOW.
struct LvFindInfo {
  std::uint32_t flags;
  const char16_t* psz;
  LPARAM lParam;
  // Used with vkDirection for a search by position (LVFI_NEARESTXY); a search by text or lParam
  // does not need them.
  gdi::Point pt;
  std::uint32_t vkDirection;
};
// NMLISTVIEW and NMLVDISPINFOW.
struct NmListView {
  NmHdr hdr;
  std::int32_t iItem;
  std::int32_t iSubItem;
  // Combine both states with XOR to find what changed: from 1 (focused) to 3 (focused and
  // selected) gives 2, LVIS_SELECTED.
  std::uint32_t uNewState;
  std::uint32_t uOldState;
  // LVIF_ bits telling which part of the item changed; the two state fields matter when LVIF_STATE
  // is among them.
  std::uint32_t uChanged;
  gdi::Point ptAction;
  LPARAM lParam;
};
// Asks the parent for item data on demand. The parent looks at item.mask, writes the requested
// fields into item, and the sender reads them after the message returns.
struct NmLvDispInfo {
  NmHdr hdr;
  LvItem item;
};

// ---- Common controls ----------------------------------------------------------------
// Progress bar.
constexpr std::uint32_t PBM_SETRANGE = WM_USER + 1;
constexpr std::uint32_t PBM_SETPOS = WM_USER + 2;
constexpr std::uint32_t PBM_DELTAPOS = WM_USER + 3;
constexpr std::uint32_t PBM_SETSTEP = WM_USER + 4;
constexpr std::uint32_t PBM_STEPIT = WM_USER + 5;
// PBM_SETRANGE packs both limits into lParam as 16-bit halves; this one passes them separately in
// wParam and lParam, so limits above 65535 need it.
constexpr std::uint32_t PBM_SETRANGE32 = WM_USER + 6;
constexpr std::uint32_t PBM_GETRANGE = WM_USER + 7;
constexpr std::uint32_t PBM_GETPOS = WM_USER + 8;
// Track bar.
constexpr std::uint32_t TBM_GETPOS = WM_USER;
constexpr std::uint32_t TBM_GETRANGEMIN = WM_USER + 1;
constexpr std::uint32_t TBM_GETRANGEMAX = WM_USER + 2;
// The TBM_ offsets are not the PBM_ ones: WM_USER + 5 sets the position here but is PBM_STEPIT for
// a progress bar.
constexpr std::uint32_t TBM_SETPOS = WM_USER + 5;
constexpr std::uint32_t TBM_SETRANGE = WM_USER + 6;
constexpr std::uint32_t TBM_SETRANGEMIN = WM_USER + 7;
constexpr std::uint32_t TBM_SETRANGEMAX = WM_USER + 8;
constexpr std::uint32_t TBM_SETSEL = WM_USER + 10;
constexpr std::uint32_t TBM_GETSELSTART = WM_USER + 17;
constexpr std::uint32_t TBM_GETSELEND = WM_USER + 18;
constexpr std::uint32_t TBM_SETPAGESIZE = WM_USER + 21;
constexpr std::uint32_t TBM_GETPAGESIZE = WM_USER + 22;
constexpr std::uint32_t TBM_SETLINESIZE = WM_USER + 23;
constexpr std::uint32_t TBM_GETLINESIZE = WM_USER + 24;
constexpr std::uint32_t TB_LINEUP = 0;
constexpr std::uint32_t TB_LINEDOWN = 1;
constexpr std::uint32_t TB_PAGEUP = 2;
constexpr std::uint32_t TB_PAGEDOWN = 3;
constexpr std::uint32_t TB_THUMBPOSITION = 4;
constexpr std::uint32_t TB_TOP = 6;
constexpr std::uint32_t TB_BOTTOM = 7;
constexpr std::uint32_t TB_ENDTRACK = 8;
// Animation (state only: a clip never opens).
constexpr std::uint32_t ACM_OPENW = WM_USER + 103;
// The listing does not follow the numbers: play is 101, stop 102 and open 103.
constexpr std::uint32_t ACM_PLAY = WM_USER + 101;
constexpr std::uint32_t ACM_STOP = WM_USER + 102;
constexpr std::uint32_t ACM_ISPLAYING = WM_USER + 104;
// Date-time picker and month calendar.
constexpr std::uint32_t DTM_FIRST = 0x1000;
constexpr std::uint32_t DTM_GETSYSTEMTIME = DTM_FIRST + 1;
constexpr std::uint32_t DTM_SETSYSTEMTIME = DTM_FIRST + 2;
constexpr std::uint32_t DTM_GETRANGE = DTM_FIRST + 3;
constexpr std::uint32_t DTM_SETRANGE = DTM_FIRST + 4;
// The offset is decimal: 0x1000 + 50 is 0x1032.
constexpr std::uint32_t DTM_SETFORMATW = DTM_FIRST + 50;
constexpr std::uint32_t DTM_SETMCCOLOR = DTM_FIRST + 6;
constexpr std::uint32_t DTM_GETMCCOLOR = DTM_FIRST + 7;
constexpr std::uint32_t DTM_GETMONTHCAL = DTM_FIRST + 8;
constexpr std::uint32_t DTM_SETMCFONT = DTM_FIRST + 9;
constexpr std::uint32_t DTM_GETMCFONT = DTM_FIRST + 10;
// Becomes 0xFFFFFFFF. Where LRESULT has 64 bits, a result of -1 does not equal this constant
// widened, so cut the result to 32 bits before comparing.
constexpr std::uint32_t GDT_ERROR = static_cast<std::uint32_t>(-1);
// Success is zero, so a result must be compared with this name and not used as a truth value.
constexpr std::uint32_t GDT_VALID = 0;
constexpr std::uint32_t GDT_NONE = 1;
constexpr std::uint32_t GDTR_MIN = 1;
// The two limits are independent bits; a range with both ends set is 3.
constexpr std::uint32_t GDTR_MAX = 2;
constexpr std::uint32_t DTS_SHOWNONE = 0x0002;
// The same base as DTM_FIRST, so the numbers coincide: 0x1001 is MCM_GETCURSEL for a calendar and
// DTM_GETSYSTEMTIME for a picker. Check which window a message goes to.
constexpr std::uint32_t MCM_FIRST = 0x1000;
constexpr std::uint32_t MCM_GETCURSEL = MCM_FIRST + 1;
constexpr std::uint32_t MCM_SETCURSEL = MCM_FIRST + 2;
constexpr std::uint32_t MCM_GETMAXSELCOUNT = MCM_FIRST + 3;
constexpr std::uint32_t MCM_SETMAXSELCOUNT = MCM_FIRST + 4;
constexpr std::uint32_t MCM_GETSELRANGE = MCM_FIRST + 5;
constexpr std::uint32_t MCM_SETSELRANGE = MCM_FIRST + 6;
constexpr std::uint32_t MCM_GETMONTHRANGE = MCM_FIRST + 7;
constexpr std::uint32_t MCM_SETDAYSTATE = MCM_FIRST + 8;
constexpr std::uint32_t MCM_GETMINREQRECT = MCM_FIRST + 9;
constexpr std::uint32_t MCM_SETCOLOR = MCM_FIRST + 10;
constexpr std::uint32_t MCM_GETCOLOR = MCM_FIRST + 11;
constexpr std::uint32_t MCM_SETTODAY = MCM_FIRST + 12;
constexpr std::uint32_t MCM_GETTODAY = MCM_FIRST + 13;
constexpr std::uint32_t MCM_SETFIRSTDAYOFWEEK = MCM_FIRST + 15;
constexpr std::uint32_t MCM_GETFIRSTDAYOFWEEK = MCM_FIRST + 16;
constexpr std::uint32_t MCM_SETRANGE = MCM_FIRST + 18;
// Getter and setter do not follow one pattern: the range is read with 17 and set with 18, while
// today is set with 12 and read with 13. Use the names and do not derive one from the other.
constexpr std::uint32_t MCM_GETRANGE = MCM_FIRST + 17;
constexpr std::uint32_t MCM_GETMONTHDELTA = MCM_FIRST + 19;
constexpr std::uint32_t MCM_SETMONTHDELTA = MCM_FIRST + 20;
constexpr std::uint32_t MCM_GETMAXTODAYWIDTH = MCM_FIRST + 21;
// With this style the calendar asks its parent through MCN_GETDAYSTATE which days to show in bold.
constexpr std::uint32_t MCS_DAYSTATE = 0x0001;
constexpr std::uint32_t MCS_MULTISELECT = 0x0002;
constexpr std::uint32_t MCS_WEEKNUMBERS = 0x0004;
constexpr std::uint32_t MCS_NOTODAYCIRCLE = 0x0008;
constexpr std::uint32_t MCS_NOTODAY = 0x0010;
constexpr std::uint32_t GMR_VISIBLE = 0;
constexpr std::uint32_t GMR_DAYSTATE = 1;
// MCM_SETCOLOR parts.
constexpr std::uint32_t MCSC_BACKGROUND = 0;
// The parts are consecutive indexes from 0 to 5, not bits; one message addresses one colour.
constexpr std::uint32_t MCSC_TEXT = 1;
constexpr std::uint32_t MCSC_TITLEBK = 2;
constexpr std::uint32_t MCSC_TITLETEXT = 3;
constexpr std::uint32_t MCSC_MONTHBK = 4;
constexpr std::uint32_t MCSC_TRAILINGTEXT = 5;
constexpr std::uint32_t DTN_FIRST = static_cast<std::uint32_t>(-740);
// Subtracting from an unsigned base is well defined and wraps as intended: 0xFFFFFD1C - 19 is
// 0xFFFFFD09, the 32-bit form of -759.
constexpr std::uint32_t DTN_DATETIMECHANGE = DTN_FIRST - 19;  // -759
constexpr std::uint32_t DTN_DROPDOWN = DTN_FIRST - 14;        // -754
constexpr std::uint32_t DTN_CLOSEUP = DTN_FIRST - 13;         // -753
// The calendar's codes lie between DTN_FIRST and the picker's own codes, which start at -753. The
// named values do not collide, but new ones must keep clear of each other.
constexpr std::uint32_t MCN_FIRST = static_cast<std::uint32_t>(-746);
constexpr std::uint32_t MCN_SELCHANGE = MCN_FIRST - 3;   // -749
constexpr std::uint32_t MCN_GETDAYSTATE = MCN_FIRST - 1;  // -747
constexpr std::uint32_t MCN_SELECT = MCN_FIRST;          // -746

// Date and time of the picker and the calendar (the platform's record).
using SystemTime = SYSTEMTIME;
struct NmDateTimeChange {
  NmHdr nmhdr;
  // GDT_VALID or GDT_NONE; read st only for GDT_VALID, since a picker without a date has none to
  // give.
  std::uint32_t dwFlags;
  SystemTime st;
};
// MCN_SELCHANGE and MCN_SELECT.
struct NmSelChange {
  NmHdr nmhdr;
  SystemTime stSelStart;
  SystemTime stSelEnd;
};
// MCN_GETDAYSTATE: the parent fills prgDayState with cDayState masks (bit
// d - 1 bold day d), months from stStart on; the array must outlive the
// notification.
struct NmDayState {
  NmHdr nmhdr;
  SystemTime stStart;
  // The number of months, and so the number of elements the control reads from prgDayState.
  std::int32_t cDayState;
  // One mask per month: to bold days 1 and 15, set bits 0 and 14, which gives 0x4001. Day 31 is
  // bit 30. An array local to the parent's handler would be gone when the control reads it; use
  // static or member storage.
  std::uint32_t* prgDayState;
};

// Tooltips.
constexpr std::uint32_t TTM_ACTIVATE = WM_USER + 1;
constexpr std::uint32_t TTM_SETDELAYTIME = WM_USER + 3;
constexpr std::uint32_t TTM_RELAYEVENT = WM_USER + 7;
constexpr std::uint32_t TTM_GETTOOLCOUNT = WM_USER + 13;
constexpr std::uint32_t TTM_GETDELAYTIME = WM_USER + 21;
// Goes with tools that have TTF_TRACK: such a tip is shown, moved (TTM_TRACKPOSITION) and hidden
// by the program and not by the mouse resting on the tool.
constexpr std::uint32_t TTM_TRACKACTIVATE = WM_USER + 17;
constexpr std::uint32_t TTM_TRACKPOSITION = WM_USER + 18;
constexpr std::uint32_t TTM_SETMAXTIPWIDTH = WM_USER + 24;
constexpr std::uint32_t TTM_GETMAXTIPWIDTH = WM_USER + 25;
constexpr std::uint32_t TTM_POP = WM_USER + 28;
constexpr std::uint32_t TTM_UPDATE = WM_USER + 29;
constexpr std::uint32_t TTM_ADDTOOLW = WM_USER + 50;
constexpr std::uint32_t TTM_DELTOOLW = WM_USER + 51;
constexpr std::uint32_t TTM_NEWTOOLRECTW = WM_USER + 52;
constexpr std::uint32_t TTM_GETTOOLINFOW = WM_USER + 53;
constexpr std::uint32_t TTM_SETTOOLINFOW = WM_USER + 54;
constexpr std::uint32_t TTM_GETTEXTW = WM_USER + 56;
constexpr std::uint32_t TTM_UPDATETIPTEXTW = WM_USER + 57;
constexpr std::uint32_t TTM_SETTIPBKCOLOR = WM_USER + 19;
constexpr std::uint32_t TTM_SETTIPTEXTCOLOR = WM_USER + 20;
constexpr std::uint32_t TTM_SETTITLEW = WM_USER + 33;
constexpr std::uint32_t TTS_ALWAYSTIP = 0x01;
constexpr std::uint32_t TTS_NOPREFIX = 0x02;
constexpr std::uint32_t TTS_NOFADE = 0x20;
constexpr std::uint32_t TTS_BALLOON = 0x40;
constexpr std::uint32_t TTS_CLOSE = 0x80;
constexpr std::uint32_t TTF_TRANSPARENT = 0x0100;
// The icons are numbers, not bits: TTI_ERROR (3) is not information and warning together.
constexpr std::uint32_t TTI_NONE = 0, TTI_INFO = 1, TTI_WARNING = 2, TTI_ERROR = 3;
constexpr std::uint32_t TTDT_AUTOMATIC = 0;
// The TTDT_ values choose which of the delays TTM_SETDELAYTIME or TTM_GETDELAYTIME deals with.
constexpr std::uint32_t TTDT_RESHOW = 1;
constexpr std::uint32_t TTDT_AUTOPOP = 2;
constexpr std::uint32_t TTDT_INITIAL = 3;
// Changes the meaning of ToolInfo::uId from a number chosen by the program to a window handle; the
// whole window is then the tool and rect is not needed.
constexpr std::uint32_t TTF_IDISHWND = 0x0001;
constexpr std::uint32_t TTF_SUBCLASS = 0x0010;
constexpr std::uint32_t TTF_TRACK = 0x0020;
constexpr std::uint32_t TTN_FIRST = static_cast<std::uint32_t>(-520);
// Ten below the base, so -530; the show and pop codes are -521 and -522.
constexpr std::uint32_t TTN_GETDISPINFOW = TTN_FIRST - 10;
constexpr std::uint32_t TTN_SHOW = TTN_FIRST - 1;
constexpr std::uint32_t TTN_POP = TTN_FIRST - 2;

// The tool record of TTM_ADDTOOLW and the others (without the reserved tail).
struct ToolInfo {
  // Use sizeof(ToolInfo). The record ends at lParam, so a size taken from a layout with the
  // reserved tail would be larger than what is here.
  std::uint32_t cbSize;
  std::uint32_t uFlags;
  HWND hwnd;
  // Identifies a tool together with hwnd, so ids need to be unique only within one owner window.
  // It is pointer-sized because TTF_IDISHWND stores a handle in it.
  std::uintptr_t uId;
  // In client coordinates of hwnd, so it does not change when the window moves but has to be
  // updated when the layout inside it does.
  gdi::Rect rect;
  HINSTANCE hinst;
  char16_t* lpszText;  // LPSTR_TEXTCALLBACKW ((char16_t*)-1) asks TTN_GETDISPINFOW
  LPARAM lParam;
};

namespace usr {

// Registers every control class not registered yet (done when kvplatform
// loads; again after a test unregistered one).
KVP_API void register_control_classes();

// The parts of a combo box (CB_GETCOMBOBOXINFO); false for any other
// window or an info whose cbSize is not its size.
KVP_API bool get_combo_box_info(HWND combo, ComboBoxInfo* info);

// The tooltip setting: when hidden, "tooltips_class32" windows keep their
// tools but never show a tip, so a caller's own tooltip can run instead.
KVP_API void set_tooltips_hidden(bool hidden);
// Takes no window because the setting is shared by all tooltip windows; use tooltip_showing to ask
// about a single one.
KVP_API bool tooltips_hidden();
// Whether a tooltip window shows its tip now, and its text.
KVP_API bool tooltip_showing(HWND tooltip, std::u16string* text = nullptr);

}  // namespace usr
}  // namespace kvp
