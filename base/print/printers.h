#pragma once
// The printer of the process and its job device mode, the printer list, the
// "Printer Setup" dialog and the print dialog of a script's print settings.
#include <cstdint>

#include "base/export.h"
#include "platform/ole/ole.h"
#include "platform/user/user.h"

// The print settings a script hands to PRP_PrintDlg (in this order).
struct PRP_DLGSETTINGS {
  kvp::HDC dc;                     // out: the printer DC (the caller deletes it)
  std::int16_t range;              // 1 all pages, 2 a page range, 3 the selection
  std::int16_t noPageNumbers;
  std::int16_t noSelection;
  std::int16_t useDevModeCopies;   // copies and collation from the device mode
  std::int16_t collate;
  std::int32_t copies;             // read as its low 16 bits
  std::int16_t printToFile;
  std::int16_t disablePrintToFile;
  std::int16_t hidePrintToFile;
  std::int32_t fromPage, toPage, minPage, maxPage;  // read as their low 16 bits
  char16_t* printerName;           // out: a caller buffer of 256 units
  std::int16_t orientation;        // 1 landscape, 2 portrait
  std::int16_t color;              // 1 colour, 2 monochrome
  std::int16_t duplex;             // 1 simplex, 2 horizontal, 3 vertical
  std::int16_t paperSize;          // 0 keeps the driver's
  std::int16_t paperSource;        // 0 keeps the driver's
  std::int16_t scale;              // percent
  std::int16_t quality;            // 1 high, 2 medium, 3 low, 4 draft, above 4 dots per inch
  std::int16_t severalCopies;      // out: 1 when more than one copy was chosen
};

KVSHARED_EXTERN_C char16_t* PRP_GetPrinterAsIs(char16_t* dest);
KVSHARED_EXTERN_C char16_t* PRP_GetPrinter(char16_t* dest);
KVSHARED_EXTERN_C void PRP_SetPrinterAsIs(const char16_t* text);
KVSHARED_EXTERN_C std::int32_t PRP_SetPrinter(const char16_t* text);
KVSHARED_EXTERN_C std::int32_t PRP_GetPrinters(char16_t* dest, std::int32_t ignored);
KVSHARED_EXTERN_C std::int32_t PRP_GetPrintersLen();
KVSHARED_EXTERN_C std::int32_t PRP_GetPrinterInfo(char16_t** driver, char16_t** device, char16_t** port, char16_t* buffer);
KVSHARED_EXTERN_C std::int32_t PRP_GetPrinterInfoEx(char16_t** driver, char16_t** device, char16_t** port,
                                                     char16_t* buffer, std::int32_t size);
KVSHARED_EXTERN_C void* PRP_GetDevMode();
// The printer's default device mode in new movable, zero-filled global
// memory, or null for an empty name, a printer that cannot be opened or a
// failed allocation. PrinterDevModeOf is the same function.
KVSHARED_EXTERN_C kvp::HGLOBAL PRP_GetPrinterDevMode(const char16_t* printer);
KVSHARED_EXTERN_C kvp::HGLOBAL PrinterDevModeOf(const char16_t* printer);
KVSHARED_EXTERN_C void* PRP_SetDevMode(const void* devMode);
KVSHARED_EXTERN_C std::int32_t PRP_SetupPrinter(kvp::HWND owner);
KVSHARED_EXTERN_C std::int32_t PRP_PrinterSetup(kvp::HWND owner);
KVSHARED_EXTERN_C std::intptr_t PRP_PrtSetDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                   kvp::LPARAM lParam);
KVSHARED_EXTERN_C std::int32_t PRP_PrintDlg(kvp::HWND owner, PRP_DLGSETTINGS* settings);
