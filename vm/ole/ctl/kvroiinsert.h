#pragma once
// The Insert Object dialog: a modal property sheet titled "Insert Object"
// whose pages ("Create New", "Create From File", "Insert Control") let the
// user choose a new object of an insertable class, an object made from a
// file (embedded or linked, as content or as an icon), or a new ActiveX
// control. The pages share one dialog state per showing, fixed to each page
// under the window property "Structure", and the process-wide state below.
// The "Insert Control" page's procedure lives in kvroictlpage.cpp; every
// other page and the sheet live in kvroiinsert.cpp.
//
// Everything runs on the thread that shows the sheet.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ole/ole.h"
#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/ole/site/kvroicontrol.h"

// ---- Templates, pages and controls ----

inline constexpr std::uint32_t KVROI_INSERT_NEW_TEMPLATE = 32242;
inline constexpr std::uint32_t KVROI_INSERT_CONTROL_TEMPLATE = 32243;
inline constexpr std::uint32_t KVROI_INSERT_FILE_TEMPLATE = 32244;

// The record's page bits.
inline constexpr std::uint32_t KVROI_INSERT_PAGE_CONTROL = 1, KVROI_INSERT_PAGE_NEW = 2, KVROI_INSERT_PAGE_FILE = 4;

// The pages' help ids (handed to the help library with the help owner).
inline constexpr std::int32_t KVROI_INSERT_HELP_NEW = 309, KVROI_INSERT_HELP_FILE = 310,
                              KVROI_INSERT_HELP_CONTROL = 311;

// Result boxes: group box, text, image of each page.
inline constexpr std::int32_t KVROI_NEW_RESULT_GROUP = 96, KVROI_NEW_RESULT_TEXT = 2120, KVROI_NEW_RESULT_IMAGE = 2123;
inline constexpr std::int32_t KVROI_FILE_RESULT_GROUP = 97, KVROI_FILE_RESULT_TEXT = 2122,
                              KVROI_FILE_RESULT_IMAGE = 2125;
inline constexpr std::int32_t KVROI_CONTROL_RESULT_GROUP = 98, KVROI_CONTROL_RESULT_TEXT = 2121,
                              KVROI_CONTROL_RESULT_IMAGE = 2124;

// "Create New" page.
inline constexpr std::int32_t KVROI_NEW_LIST = 2103, KVROI_NEW_ASICON = 2104, KVROI_NEW_ICONBOX = 2110,
                              KVROI_NEW_CHANGEICON = 2131, KVROI_NEW_BROWSE = 2128;
// "Create From File" page.
inline constexpr std::int32_t KVROI_FILE_LABEL = 1090, KVROI_FILE_EDIT = 1152, KVROI_FILE_BROWSE = 2118,
                              KVROI_FILE_LINK = 2102, KVROI_FILE_ASICON = 2130, KVROI_FILE_ICONBOX = 2127,
                              KVROI_FILE_CHANGEICON = 2105, KVROI_FILE_VALIDATE = 2107;
// "Insert Control" page.
inline constexpr std::int32_t KVROI_CONTROL_LABEL = 2117, KVROI_CONTROL_LIST = 2114, KVROI_CONTROL_REGISTER = 2115,
                              KVROI_CONTROL_UNREGISTER = 2116, KVROI_CONTROL_BROWSE = 2129;

// Images of the result strip (index into the strip); KVROI_RESULT_NONE
// shows nothing.
inline constexpr std::uint32_t KVROI_RESULT_EMBED = 1, KVROI_RESULT_EMBED_ICON = 2, KVROI_RESULT_LINK = 3,
                               KVROI_RESULT_LINK_ICON = 4, KVROI_RESULT_NONE = 0xFFFF;

// Texts of the string table shared by the pages.
inline constexpr std::uint32_t KVROI_TEXT_NOTHING_SELECTED = 32400;  // "Nothing is selected for insertion."

// The window classes of the icon box and the result image.
inline constexpr char16_t KVROI_ICONBOX_CLASS[] = u"ole2uiIBCls";
inline constexpr char16_t KVROI_RESULTIMAGE_CLASS[] = u"ole2uiRICls";
// Icon box: WM_USER sets the picture (long parameter non-zero frees the old
// one) and answers the old one, WM_USER + 1 answers it, WM_USER + 2 frees it.
// Result image: WM_USER sets the image index, WM_USER + 1 answers it.
inline constexpr std::uint32_t KVROI_IBXM_SETPICTURE = 0x400, KVROI_IBXM_GETPICTURE = 0x401,
                               KVROI_IBXM_FREEPICTURE = 0x402, KVROI_IBXM_ISICONBOX = 0x403;
inline constexpr std::uint32_t KVROI_RIM_SETIMAGE = 0x400, KVROI_RIM_GETIMAGE = 0x401;

// ---- The dialog state ----

// One showing's state, a zero-filled global memory block of
// KVROI_INSERT_STATE_BYTES fixed to each page under KVROI_INSERT_STATE_PROP.
// The mode words are those of the record; a page writes them into the
// record when the sheet's OK reaches it while its mode is the active one.
struct KVROI_InsertDialogState {
  KVROI_OLEUIINSERTOBJECT* record;
  kvp::CLSID clsid;
  char16_t file[256];
  std::uint32_t createNew, createFromFile, insertControl, link, asIcon;
  std::uint32_t fileEmpty;      // the file edit holds no text
  std::uint32_t asIconNew;      // display as icon on "Create New"
  std::uint32_t asIconFile;     // display as icon on "Create From File"
  std::uint32_t asIconControl;  // unused by the control page, kept per page
  std::uint32_t mustValidate;   // the file name changed since it was validated
  std::uint32_t fileValid;      // the last validation found the file
  std::uint32_t fileError;      // the code of the last failed validation
  std::int32_t helpOwner;       // above 0: the pages have help
};
inline constexpr std::size_t KVROI_INSERT_STATE_BYTES = 608;
static_assert(sizeof(KVROI_InsertDialogState) <= KVROI_INSERT_STATE_BYTES);
inline constexpr char16_t KVROI_INSERT_STATE_PROP[] = u"Structure";

// The process-wide state of the dialog. finished and cancelled are reset
// before each showing of the sheet: a page that must keep the sheet open
// (a file that did not validate) clears finished, a page that sees the
// sheet cancelled sets cancelled.
struct KVROI_InsertDialogGlobals {
  bool finished;
  bool cancelled;
  kvp::HBITMAP resultImages;  // the strip of seven images, stacked vertically
  std::int32_t imageWidth;
  std::int32_t imageHeight;
  std::uint32_t msgHelp;       // "OLEUI_MSG_HELP"
  std::uint32_t msgEndDialog;  // "OLEUI_MSG_ENDDIALOG"
};

extern "C" {

// The "Insert Control" page's dialog procedure (vm/ole/ctl/kvroictlpage.cpp).
KVVM_API std::intptr_t KVROI_InsertControlPageProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam,
                                                   kvp::LPARAM lParam);

// The dialog for a record: 1 OK, 2 cancelled, 0 when the sheet cannot be
// shown (no page asked for, or the shared library's property sheet is
// missing), 116 the file buffer is
// missing, 124 the exclusions are missing, 125 the buffer length is 0 or
// above 256, 126 no memory for the dialog state.
KVVM_API std::uint32_t KVROI_UIInsertObject(KVROI_OLEUIINSERTOBJECT* record);

// What KVROI_ControlDialog is asked and answers.
struct KVROI_InsertDialogRequest {
  kvp::HWND owner;                  // in
  std::int32_t control;             // out: a control was chosen
  KVROI_OLEUIINSERTOBJECT* result;  // out: a copy of the result, or null
  std::int32_t asContent;           // out: 1 unless shown as an icon
  std::int32_t helpOwner;           // in
};
// Runs the dialog with every page: 0 with a result (its copy may be null
// when it could not be allocated), 1 cancelled, -6004 for any other answer,
// or the layer's packed failure to start.
KVVM_API std::int32_t KVROI_ControlDialog(KVROI_InsertDialogRequest* request);
// Frees a result copy (its icon picture stays the caller's).
KVVM_API void KVROI_ControlFreeDialogResult(KVROI_OLEUIINSERTOBJECT* result);

}  // extern "C"

namespace kvvm::ole {

KVROI_InsertDialogGlobals& insert_dialog_globals();

// The dialog state fixed to a page (on WM_INITDIALOG the page's
// PROPSHEETPAGEW lParam is the state's global memory handle: attach_insert_state
// fixes it and answers the state), or null.
KVROI_InsertDialogState* attach_insert_state(kvp::HWND page, kvp::LPARAM pageParam);
KVROI_InsertDialogState* insert_state_of(kvp::HWND page);
// Removes the property (on WM_DESTROY); the block belongs to the sheet's run.
void detach_insert_state(kvp::HWND page);

// Makes the result-image strip when there is none (bitmap by the screen's
// vertical resolution, its transparent colour replaced by the dialog
// background); false when it cannot be had.
bool ensure_result_images(kvp::HWND page);

// Sets a page's result box: the text into textId, the image index
// (KVROI_RESULT_*) into the result image imageId.
void set_insert_result(kvp::HWND page, std::int32_t textId, std::int32_t imageId, std::u16string_view text,
                       std::uint32_t image);

// A text of the dialog's string table (empty when missing).
std::u16string insert_text(std::uint32_t id);

// The open-file dialog of the pages and of the icon and control dialogs:
// the filter from the string table (its last character is the separator),
// "Browse" as title, flags plus hide-read-only, name (256 characters)
// in-out. True when a file was chosen.
bool browse_for_file(kvp::HWND owner, std::uint32_t filterText, std::uint32_t flags, char16_t* name);

// The help of a page: the outside library's "KV_HelpForDialogEx" with the
// owner and the help id; nothing when the owner is not above 0 or the
// library or its export is missing.
void show_insert_help(std::int32_t helpOwner, std::int32_t helpId);

// Whether HKEY_CLASSES_ROOT\CLSID\{identity} exists (a page's Browse
// button is enabled only then).
bool class_key_exists(const std::u16string& identity);
// Presses the sheet's OK for a page (a double click in its list).
void press_sheet_ok(kvp::HWND page);

// Validates the "Create From File" page's file name (the text of the edit
// KVROI_FILE_VALIDATE): it must exist (a sharing violation counts as
// existing) and is then replaced by its full path in both edits. A failure
// keeps its code in the state and, with messages, shows its text and
// selects the name for correction. True when valid.
bool validate_insert_file(kvp::HWND page, bool messages);

// The message for a file that cannot be had, by the error code of its exist
// test, with the name in place of %s.
std::u16string file_error_text(std::uint32_t code, const char16_t* name);

}  // namespace kvvm::ole
