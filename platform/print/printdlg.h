#pragma once
// The print and printer-setup dialogs, and the colour, font and folder
// choosers. Headless, each is answered by its responder (none cancels, with
// extended error 0). PD_RETURNDEFAULT shows nothing and gives the default
// printer's device mode and device names.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/ole/ole.h"
#include "platform/print/spooler.h"

namespace kvp {

constexpr std::uint32_t PD_ALLPAGES = 0x00000000;
constexpr std::uint32_t PD_SELECTION = 0x00000001;
constexpr std::uint32_t PD_PAGENUMS = 0x00000002;
constexpr std::uint32_t PD_NOSELECTION = 0x00000004;
constexpr std::uint32_t PD_NOPAGENUMS = 0x00000008;
constexpr std::uint32_t PD_COLLATE = 0x00000010;
constexpr std::uint32_t PD_PRINTTOFILE = 0x00000020;
constexpr std::uint32_t PD_PRINTSETUP = 0x00000040;
constexpr std::uint32_t PD_NOWARNING = 0x00000080;
constexpr std::uint32_t PD_RETURNDC = 0x00000100;
constexpr std::uint32_t PD_RETURNIC = 0x00000200;
constexpr std::uint32_t PD_RETURNDEFAULT = 0x00000400;
constexpr std::uint32_t PD_SHOWHELP = 0x00000800;
constexpr std::uint32_t PD_USEDEVMODECOPIES = 0x00040000;
constexpr std::uint32_t PD_USEDEVMODECOPIESANDCOLLATE = 0x00040000;
constexpr std::uint32_t PD_DISABLEPRINTTOFILE = 0x00080000;
constexpr std::uint32_t PD_HIDEPRINTTOFILE = 0x00100000;

constexpr std::uint32_t CDERR_GENERALCODES = 0x0000;
constexpr std::uint32_t CDERR_INITIALIZATION = 0x0002;
constexpr std::uint32_t PDERR_RETDEFFAILURE = 0x1003;
constexpr std::uint32_t PDERR_CREATEICFAILURE = 0x100A;
constexpr std::uint32_t PDERR_NODEFAULTPRN = 0x1008;
constexpr std::uint32_t PDERR_PRINTERNOTFOUND = 0x100B;

// PRINTDLGW, in the platform's field order (without the hooks and templates
// nobody here uses).
struct PrintDlg {
  std::uint32_t lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;   // a DevMode's bytes
  HGLOBAL hDevNames;  // a DEVNAMES block
  HDC hDC;
  std::uint32_t Flags;
  std::uint16_t nFromPage;
  std::uint16_t nToPage;
  std::uint16_t nMinPage;
  std::uint16_t nMaxPage;
  std::uint16_t nCopies;
};

namespace print {

// DEVNAMES: four 16-bit offsets in units (driver, device, output, and the
// default flag 1), then the three zero-ended texts.
KVP_API HGLOBAL make_devnames(std::u16string_view driver, std::u16string_view device, std::u16string_view output,
                              bool isDefault);
// The texts of a DEVNAMES block; false when an offset runs past the block.
KVP_API bool read_devnames(HGLOBAL block, std::u16string* driver, std::u16string* device, std::u16string* output);

// What the dialog shows, and what its user answers.
struct PrintDialogRecord {
  bool setup = false;
  std::u16string printer;
  std::uint32_t flags = 0;
  std::uint16_t fromPage = 0, toPage = 0, minPage = 0, maxPage = 0, copies = 1;
  DevMode devMode{};
};
struct PrintDialogAnswer {
  bool ok = false;
  std::u16string printer;       // empty keeps the record's
  std::uint32_t range = PD_ALLPAGES;  // PD_ALLPAGES, PD_PAGENUMS or PD_SELECTION
  std::uint16_t fromPage = 0, toPage = 0;
  std::uint16_t copies = 1;
  bool collate = false;
  bool toFile = false;
  std::optional<DevMode> devMode;  // the changed device mode (all of it)
};
using PrintDialogResponder = std::function<PrintDialogAnswer(const PrintDialogRecord&)>;
KVP_API PrintDialogResponder set_print_dialog_responder(PrintDialogResponder responder);
KVP_API std::vector<PrintDialogRecord> print_dialog_log();
KVP_API void clear_print_dialog_log();

// PrintDlgW: non-zero after OK (or PD_RETURNDEFAULT), 0 after Cancel or on
// failure (comm_dlg_extended_error tells which).
KVP_API std::int32_t print_dlg(PrintDlg* pd);
KVP_API std::uint32_t comm_dlg_extended_error();

// The plain choosers: the responder's answer, or nothing (Cancel).
KVP_API std::optional<COLORREF> choose_color(HWND owner, COLORREF initial);
KVP_API std::optional<gdi::LogFont> choose_font(HWND owner, const gdi::LogFont& initial);
KVP_API std::optional<std::u16string> browse_for_folder(HWND owner, std::u16string_view title);
// ChooseColorW and ChooseFontW over the plain choosers, with the platform's
// records in their field order. 0 after Cancel or on failure
// (comm_dlg_extended_error: CDERR_STRUCTSIZE for a wrong record size,
// CDERR_INITIALIZATION for a font record without its LOGFONT).
constexpr std::uint32_t CDERR_STRUCTSIZE = 0x0001;
constexpr std::uint32_t CC_RGBINIT = 0x00000001;
constexpr std::uint32_t CC_FULLOPEN = 0x00000002;
constexpr std::uint32_t CF_INITTOLOGFONTSTRUCT = 0x00000040;
struct ChooseColorRecord {
  std::uint32_t lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;  // the initial colour with CC_RGBINIT, the chosen one after OK
  COLORREF* lpCustColors;
  std::uint32_t Flags;
  std::intptr_t lCustData;
  void* lpfnHook;
  const char16_t* lpTemplateName;
};
struct ChooseFontRecord {
  std::uint32_t lStructSize;
  HWND hwndOwner;
  HDC hDC;
  gdi::LogFont* lpLogFont;  // the initial font with CF_INITTOLOGFONTSTRUCT, the chosen one after OK
  std::int32_t iPointSize;  // tenths of a point, after OK
  std::uint32_t Flags;
  COLORREF rgbColors;
  std::intptr_t lCustData;
  void* lpfnHook;
  const char16_t* lpTemplateName;
  void* hInstance;
  char16_t* lpszStyle;
  std::uint16_t nFontType;
  std::int32_t nSizeMin;
  std::int32_t nSizeMax;
};
KVP_API std::int32_t choose_color_w(ChooseColorRecord* record);
KVP_API std::int32_t choose_font_w(ChooseFontRecord* record);
struct ChooserResponders {
  std::function<std::optional<COLORREF>(COLORREF)> color;
  std::function<std::optional<gdi::LogFont>(const gdi::LogFont&)> font;
  std::function<std::optional<std::u16string>(std::u16string_view)> folder;
};
KVP_API void set_chooser_responders(ChooserResponders responders);

}  // namespace print
}  // namespace kvp
