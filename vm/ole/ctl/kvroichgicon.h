#pragma once
// The Change Icon dialog: the user picks the icon of an object shown as an
// icon (the current one, the default one of its class or file, or one of a
// file's icons) and its label; the request's icon picture is replaced by a
// new one made of them. Runs modally on the calling thread.
#include <cstdint>

#include "platform/com/com.h"
#include "platform/ole/ole.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct KVROI_InsertDialogState;

// The request of the Change Icon dialog, owned by the calling page.
struct KVROI_ChangeIconRequest {
  std::uint32_t size;
  kvp::HWND owner;
  std::uint32_t flags;   // KVROI_CIF_*, in-out
  kvp::HGLOBAL picture;  // the current icon picture, in-out
  kvp::CLSID clsid;
  char16_t sourceFile[256];
};

// Flags: show the Help button; select "Current", "Default" or "From File".
// With "Current" or "From File" the source file is the default icon's file.
inline constexpr std::uint32_t KVROI_CIF_SHOWHELP = 1, KVROI_CIF_SELECTCURRENT = 2, KVROI_CIF_SELECTDEFAULT = 4,
                               KVROI_CIF_SELECTFROMFILE = 8;

inline constexpr std::uint32_t KVROI_CHANGEICON_TEMPLATE = 32249;
inline constexpr std::int32_t KVROI_CI_GROUP = 120, KVROI_CI_CURRENT = 121, KVROI_CI_CURRENTICON = 122,
                              KVROI_CI_DEFAULT = 123, KVROI_CI_DEFAULTICON = 124, KVROI_CI_FROMFILE = 125,
                              KVROI_CI_FILEEDIT = 126, KVROI_CI_ICONLIST = 127, KVROI_CI_LABEL = 128,
                              KVROI_CI_LABELEDIT = 129, KVROI_CI_BROWSE = 130, KVROI_CI_PREVIEW = 132,
                              KVROI_CI_LABELPREVIEW = 133, KVROI_CI_HELP = 99;
inline constexpr std::uint32_t KVROI_CI_LABEL_CHARS = 40;

extern "C" {

// The dialog's procedure (template 32249, the request as its parameter).
// It ends with 1 (OK: the request holds the new picture and the flags
// chosen), 2 (cancelled), 0 (no picture could be made: the request is left
// without one) or 114 (no memory).
KVVM_API std::intptr_t KVROI_ChangeIconDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                               kvp::LPARAM lParam);

}  // extern "C"

// Shows the dialog for a request: the dialog's answer.
std::intptr_t KVROI_ChangeIcon(KVROI_ChangeIconRequest* request);
// The "Create New" page's Change Icon button: the selected class's icon; on
// OK the new picture goes into the icon box and the selected item.
void KVROI_ProcessDlgCmdChangeIconNew(kvp::HWND page, KVROI_InsertDialogState* state);
// The "Create From File" page's Change Icon button: validates the file
// first; a file without an OLE class takes its default icon from the program
// that opens its extension. On OK the new picture goes into the icon box.
void KVROI_ChangeIconForFile(kvp::HWND page, KVROI_InsertDialogState* state);
