/*
 * Declares the records, flags, messages and entry points of the sheet. A caller fills one
 * PROPSHEETPAGEW per page, or turns them into handles with KVCreatePropertySheetPage, points a
 * PROPSHEETHEADERW at them and calls KVPropertySheet. While the sheet runs, messages sent to its
 * window steer it and leave their answer in its DWLP_MSGRESULT, and the sheet in turn sends
 * PSHNOTIFY records to the pages. The bits in dwFlags decide which member of a union is read, so a
 * flag and its member must be set together.
 */
#pragma once
// kvshared's own property sheet and wizard: a tabbed dialog showing one page
// dialog at a time above OK, Cancel, Apply and Help (or Back, Next, Finish),
// driven by the platform's property-sheet records, PSM_ messages and PSN_
// notifications so that page procedures written for them work unchanged.
#include <cstdint>

#include "base/export.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/user.h"

struct KVPropSheetPage;
using HPROPSHEETPAGE = KVPropSheetPage*;
using LPFNPSPCALLBACKW = std::uint32_t (*)(kvp::HWND window, std::uint32_t message, struct PROPSHEETPAGEW* page);
using PFNPROPSHEETCALLBACK = std::int32_t (*)(kvp::HWND window, std::uint32_t message, kvp::LPARAM lParam);

// PROPSHEETPAGEW; dwSize must be sizeof(PROPSHEETPAGEW).
struct PROPSHEETPAGEW {
  std::uint32_t dwSize;
  std::uint32_t dwFlags;
  kvp::HINSTANCE hInstance;
  // PSP_DLGINDIRECT selects pResource, a dialog template already in memory; without it pszTemplate
  // names a template resource in hInstance.
  union {
    const char16_t* pszTemplate;
    const void* pResource;
  };
  union {
    kvp::HICON hIcon;
    const char16_t* pszIcon;
  };
  const char16_t* pszTitle;
  kvp::DLGPROC pfnDlgProc;
  kvp::LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  std::uint32_t* pcRefParent;
};

// PROPSHEETHEADERW; dwSize must be sizeof(PROPSHEETHEADERW).
struct PROPSHEETHEADERW {
  std::uint32_t dwSize;
  std::uint32_t dwFlags;
  kvp::HWND hwndParent;
  kvp::HINSTANCE hInstance;
  union {
    kvp::HICON hIcon;
    const char16_t* pszIcon;
  };
  const char16_t* pszCaption;
  std::uint32_t nPages;
  union {
    std::uint32_t nStartPage;
    const char16_t* pStartPage;
  };
  // PSH_PROPSHEETPAGE selects ppsp, an array of nPages records; without it phpage holds nPages
  // handles made by KVCreatePropertySheetPage.
  union {
    HPROPSHEETPAGE* phpage;
    const PROPSHEETPAGEW* ppsp;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
};

// PSHNOTIFY: what a page receives with WM_NOTIFY.
struct PSHNOTIFY {
  kvp::NmHdr hdr;
  // With PSN_APPLY this is 1 when OK was pressed; with PSN_RESET it is 0 when the Cancel button
  // was.
  kvp::LPARAM lParam;
};

constexpr std::uint32_t PSH_PROPTITLE = 0x1, PSH_USEHICON = 0x2, PSH_USEICONID = 0x4, PSH_PROPSHEETPAGE = 0x8,
                        PSH_WIZARD = 0x20, PSH_USEPSTARTPAGE = 0x40, PSH_NOAPPLYNOW = 0x80, PSH_USECALLBACK = 0x100,
                        PSH_HASHELP = 0x200, PSH_MODELESS = 0x400;
constexpr std::uint32_t PSP_DLGINDIRECT = 0x1, PSP_USEHICON = 0x2, PSP_USEICONID = 0x4, PSP_USETITLE = 0x8,
                        PSP_HASHELP = 0x20, PSP_USEREFPARENT = 0x40, PSP_USECALLBACK = 0x80, KVPSP_DISABLED = 0x4000,
                        KVPSP_HIDDEN = 0x8000;
constexpr std::uint32_t PSPCB_RELEASE = 1, PSPCB_CREATE = 2, PSCB_INITIALIZED = 1, PSCB_PRECREATE = 2;

// The platform's own numbers, WM_USER (1024) plus an offset: PSM_SETCURSEL is 1024 + 101 = 1125.
constexpr std::uint32_t PSM_SETCURSEL = 1125, PSM_REMOVEPAGE = 1126, PSM_ADDPAGE = 1127, PSM_CHANGED = 1128,
                        PSM_RESTARTWINDOWS = 1129, PSM_REBOOTSYSTEM = 1130, PSM_CANCELTOCLOSE = 1131,
                        PSM_QUERYSIBLINGS = 1132, PSM_UNCHANGED = 1133, PSM_APPLY = 1134, PSM_SETWIZBUTTONS = 1136,
                        PSM_PRESSBUTTON = 1137, PSM_SETCURSELID = 1138, PSM_GETTABCONTROL = 1140,
                        PSM_ISDIALOGMESSAGE = 1141, PSM_GETCURRENTPAGEHWND = 1142, PSM_SETTITLEW = 1144,
                        PSM_SETFINISHTEXTW = 1145;
constexpr std::uint32_t KVPSM_SHOWPAGE = 1224, KVPSM_HIDEPAGE = 1225, KVPSM_DISABLEPAGE = 1226,
                        KVPSM_ENABLEPAGE = 1227, KVPSM_PAGEINDEX = 1228;

// The codes are negative numbers kept as unsigned 32-bit values, so -200 is stored as 4294967096.
constexpr std::uint32_t PSN_SETACTIVE = static_cast<std::uint32_t>(-200), PSN_KILLACTIVE = static_cast<std::uint32_t>(-201),
                        PSN_APPLY = static_cast<std::uint32_t>(-202), PSN_RESET = static_cast<std::uint32_t>(-203),
                        PSN_HELP = static_cast<std::uint32_t>(-205), PSN_WIZBACK = static_cast<std::uint32_t>(-206),
                        PSN_WIZNEXT = static_cast<std::uint32_t>(-207), PSN_WIZFINISH = static_cast<std::uint32_t>(-208),
                        PSN_QUERYCANCEL = static_cast<std::uint32_t>(-209);

// Button and control ids of the sheet's templates.
constexpr std::int32_t kPsOk = 1, kPsCancel = 2, kPsHelp = 9, kPsApply = 12321, kPsTabs = 1003, kPsBack = 1004,
                       kPsNext = 1005, kPsFinish = 1006, kPsLine = 1007;

extern "C" {

// Returns -1 for a header of the wrong size and the sheet's window with PSH_MODELESS. A modal
// sheet returns only when it ends: 0 if cancelled, 2 if OK follows PSM_RESTARTWINDOWS.
KVSHARED_API std::intptr_t KVPropertySheet(const PROPSHEETHEADERW* header);
KVSHARED_API HPROPSHEETPAGE KVCreatePropertySheetPage(const PROPSHEETPAGEW* page);
KVSHARED_API std::int32_t KVDestroyPropertySheetPage(HPROPSHEETPAGE page);
KVSHARED_API std::intptr_t KVPSProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVSHARED_API std::intptr_t KVPSPProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVSHARED_API std::int32_t KVPropSheet_PagesCreated(kvp::HWND page);
// Returns 1 if the message counts as a change made by the user, and then Apply is enabled as well.
KVSHARED_API std::int32_t KVPropSheet_ChangeFilter(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam,
                                                   kvp::LPARAM lParam);
// A window without a parent gets 1.
KVSHARED_API std::int32_t KVPropSheet_IsApplyEnabled(kvp::HWND page);

}  // extern "C"
