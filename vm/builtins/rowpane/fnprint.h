#pragma once
// The print-job built-ins of the script language (global functions; Print
// also of windows and controls, where it prints the receiver's image).
#include <cstdint>

#include "vm/export.h"

struct ob_this;

#define KV_PRINT_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argc)

extern "C" {
KV_PRINT_HANDLER(fnPrintOpen);
KV_PRINT_HANDLER(fnPrintClose);
KV_PRINT_HANDLER(fnPrintCancel);
KV_PRINT_HANDLER(fnPrintPage);
KV_PRINT_HANDLER(fnPrint);
KV_PRINT_HANDLER(fnPrintText);
KV_PRINT_HANDLER(fnPrintWidth);
KV_PRINT_HANDLER(fnPrintX);
KV_PRINT_HANDLER(fnPrintY);
KV_PRINT_HANDLER(fnPrintDefineFont);
KV_PRINT_HANDLER(fnPrintSetFont);
KV_PRINT_HANDLER(fnPrintSetSpacing);
KV_PRINT_HANDLER(fnPrintLine);
KV_PRINT_HANDLER(fnPrintRect);
KV_PRINT_HANDLER(fnPrintRoundRect);
KV_PRINT_HANDLER(fnPrintOval);
KV_PRINT_HANDLER(fnPrintBitmap);
KV_PRINT_HANDLER(fnPrintScreen);
KV_PRINT_HANDLER(fnPrintSend);
KV_PRINT_HANDLER(fnPrintRowpane);
KV_PRINT_HANDLER(fnPrintSetup);
KV_PRINT_HANDLER(fnSetupPrinter);
KV_PRINT_HANDLER(fnSetPrinter);
KV_PRINT_HANDLER(fnGetPrinter);
KV_PRINT_HANDLER(fnGetPrinters);
}  // extern "C"

#undef KV_PRINT_HANDLER

namespace kvvm::rp {
// How PrintCancel reaches the task's Rowpane controls: the window layer's
// broadcast (FN_WndBroadcast) unless a test installs its own; null
// restores it. The previous one.
using PrintBroadcast = void (*)(ob_this* s, std::uint32_t classId, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam);
PrintBroadcast install_print_broadcast(PrintBroadcast broadcast);
}  // namespace kvvm::rp
