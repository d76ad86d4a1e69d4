/*
 * Callers drive the control by sending it messages: the TCM_ ids carry the standard tab requests,
 * the KVTCM_ ids the added ones for colours and options. A KVTabItemInfo travels with insert, set
 * and get, and its mask says which members count. The control reports back to its parent through
 * WM_NOTIFY, using TCN_ codes. KVTabControl_Register has to succeed before a window of the class
 * can be created.
 */
#pragma once
// The tab control "KVTabControl32_100": the tab-control message protocol
// (wide forms) with an options word that holds the style's tab bits and the
// private placement, picture and text options, per-tab colours, pictures,
// tips and disabled or hidden tabs, in KVTabItemInfo records.
#include <cstdint>

#include "base/export.h"
#include "platform/gdi/gdi.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

constexpr std::uint32_t TCM_FIRST = 0x1300;
constexpr std::uint32_t TCM_GETIMAGELIST = TCM_FIRST + 2;
constexpr std::uint32_t TCM_SETIMAGELIST = TCM_FIRST + 3;
constexpr std::uint32_t TCM_GETITEMCOUNT = TCM_FIRST + 4;
constexpr std::uint32_t TCM_DELETEITEM = TCM_FIRST + 8;
constexpr std::uint32_t TCM_DELETEALLITEMS = TCM_FIRST + 9;
constexpr std::uint32_t TCM_GETITEMRECT = TCM_FIRST + 10;
constexpr std::uint32_t TCM_GETCURSEL = TCM_FIRST + 11;
// Returns the previously selected index, or -1 if there was none. Selecting the current tab again
// sends no notification, and index -1 clears the selection.
constexpr std::uint32_t TCM_SETCURSEL = TCM_FIRST + 12;
constexpr std::uint32_t TCM_HITTEST = TCM_FIRST + 13;
constexpr std::uint32_t TCM_SETITEMEXTRA = TCM_FIRST + 14;
constexpr std::uint32_t TCM_ADJUSTRECT = TCM_FIRST + 40;
constexpr std::uint32_t TCM_SETITEMSIZE = TCM_FIRST + 41;
constexpr std::uint32_t TCM_REMOVEIMAGE = TCM_FIRST + 42;
constexpr std::uint32_t TCM_SETPADDING = TCM_FIRST + 43;
constexpr std::uint32_t TCM_GETROWCOUNT = TCM_FIRST + 44;
constexpr std::uint32_t TCM_GETTOOLTIPS = TCM_FIRST + 45;
constexpr std::uint32_t TCM_SETTOOLTIPS = TCM_FIRST + 46;
constexpr std::uint32_t TCM_GETCURFOCUS = TCM_FIRST + 47;
constexpr std::uint32_t TCM_SETCURFOCUS = TCM_FIRST + 48;
constexpr std::uint32_t TCM_GETITEMW = TCM_FIRST + 60;
constexpr std::uint32_t TCM_SETITEMW = TCM_FIRST + 61;
// An insert in front of the selected tab shifts the selection index: with tab 0 selected,
// inserting at 0 makes it 1.
constexpr std::uint32_t TCM_INSERTITEMW = TCM_FIRST + 62;

// These ids sit in gaps of the TCM_ numbering: 0x1300 and 0x1301 are offsets 0 and 1, 0x1323 to
// 0x1326 are 35 to 38, and 0x1364 is 100. A new id must miss the offsets used above, because the
// same window receives both sets.
constexpr std::uint32_t KVTCM_GETBKCOLOR = 0x1300;
constexpr std::uint32_t KVTCM_SETBKCOLOR = 0x1301;
constexpr std::uint32_t KVTCM_GETTEXTCOLOR = 0x1323;
constexpr std::uint32_t KVTCM_SETTEXTCOLOR = 0x1324;
constexpr std::uint32_t KVTCM_GETTABCOLOR = 0x1325;
constexpr std::uint32_t KVTCM_SETTABCOLOR = 0x1326;
constexpr std::uint32_t KVTCM_SETOPTIONS = 0x1364;
// Sent to the parent to paint its background under a transparent control.
constexpr std::uint32_t KVTC_PAINTPARENTBACKGROUND = 2060;
// Passed in place of a colour. Bit 29 lies above the 24 bits of an RGB value, so no RGB colour
// equals it.
constexpr std::uint32_t KVTC_TRANSPARENT = 0x20000000;

constexpr std::uint32_t TCS_FORCELABELLEFT = 0x20, TCS_MULTILINE = 0x200, TCS_FIXEDWIDTH = 0x400,
                        TCS_RAGGEDRIGHT = 0x800, TCS_FOCUSONBUTTONDOWN = 0x1000, TCS_OWNERDRAWFIXED = 0x2000,
                        TCS_TOOLTIPS = 0x4000, TCS_FOCUSNEVER = 0x8000;
// The low 16 bits are left to the TCS_ values. In a window style these high bits mean something
// else (0x10000000 is WS_VISIBLE), so they are sent with KVTCM_SETOPTIONS.
constexpr std::uint32_t KVTCO_LEFT = 0x10000, KVTCO_RIGHT = 0x20000, KVTCO_BOTTOM = 0x40000,
                        KVTCO_LEFTRIGHT = 0x80000, KVTCO_TOPBOTTOM = 0x100000, KVTCO_BOLDSELECTED = 0x200000,
                        KVTCO_ALIGNEND = 0x400000, KVTCO_PICTUREAFTER = 0x800000, KVTCO_NOTEXT = 0x1000000,
                        KVTCO_NOPICTURE = 0x2000000, KVTCO_PERPENDICULAR = 0x4000000, KVTCO_TIPS = 0x8000000,
                        KVTCO_SELECTEDSECOND = 0x10000000;

constexpr std::uint32_t TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_PARAM = 0x8, KVTCIF_VISIBLE = 0x200,
                        KVTCIF_DISABLED = 0x400, KVTCIF_PICTURE = 0x800, KVTCIF_COLORA = 0x1000,
                        KVTCIF_TABCOLOR = 0x2000, KVTCIF_TEXTCOLOR = 0x4000, KVTCIF_TIP = 0x8000;
constexpr std::uint32_t TCHT_NOWHERE = 1, TCHT_ONITEMICON = 2, TCHT_ONITEMLABEL = 4, TCHT_ONITEM = 6;
constexpr std::uint32_t KVTCHT_FORWARD = 0x8000, KVTCHT_BACK = 0x4000;

// Notification codes are negative but kept unsigned to match NmHdr::code: -551 becomes 0xFFFFFDD9.
constexpr std::uint32_t TCN_KEYDOWN = static_cast<std::uint32_t>(-550);
constexpr std::uint32_t TCN_SELCHANGE = static_cast<std::uint32_t>(-551);
// The parent's answer decides: exactly 1 keeps the old selection, while 0 or 2 lets the change go
// on.
constexpr std::uint32_t TCN_SELCHANGING = static_cast<std::uint32_t>(-552);

// The tab record of TCM_INSERTITEMW, TCM_SETITEMW and TCM_GETITEMW: the
// common tab item followed by the picture, the colours, the tip and the flags.
struct KVTabItemInfo {
  // A mask of 0 is valid on insert and adds a tab without content.
  std::uint32_t mask;
  std::uint32_t dwState;
  std::uint32_t dwStateMask;
  char16_t* pszText;
  // Counts the terminator when text is read: a capacity of 3 turns "one" into "on".
  std::int32_t cchTextMax;
  std::int32_t iImage;
  kvp::LPARAM lParam;
  kvp::HBITMAP picture;
  std::uint32_t colorA;
  std::uint32_t tabColor;
  std::uint32_t textColor;
  char16_t* pszTip;
  std::int32_t cchTipMax;
  std::uint32_t disabled;
  std::uint32_t visible;
};

// TCN_SELCHANGING and TCN_SELCHANGE.
struct KVNmTabSelChange {
  // Must stay first, since the parent reads lParam as an NmHdr before it knows which record it
  // got.
  kvp::NmHdr hdr;
  std::int32_t oldIndex;
  std::int32_t newIndex;
};

struct KVNmTcKeyDown {
  kvp::NmHdr hdr;
  std::uint16_t wVKey;
  std::uint32_t flags;
};

struct KVTcHitTestInfo {
  kvp::gdi::Point pt;
  std::uint32_t flags;
};

namespace kvshared::tabcontrol {

bool KVTabControl_Register();
void KVTabControl_Unregister();

kvp::LRESULT KVTCProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

}  // namespace kvshared::tabcontrol
