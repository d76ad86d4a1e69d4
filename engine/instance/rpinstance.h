#pragma once
// The report instance as a control window or a window-less data store: the
// engine's module start and end, creating, completing, validating,
// destroying and freeing an instance, and the small notification senders.
#include <cstdint>

#include "engine/definition/rprecords.h"
#include "engine/export.h"
#include "engine/definition/rplive.h"

// The window property of a print proxy window that names the instance it
// prints for.
inline constexpr const char16_t* RP_PRINT_PROXY_OWNER = u"OwnerRowpaneOfPrintProxy";

// Reasons of the library entry.
inline constexpr std::uint32_t RP_MODULE_DETACH = 0;
inline constexpr std::uint32_t RP_MODULE_ATTACH = 1;

// The engine's library entry: registers (attach) or unregisters (detach)
// the window classes and reads the process-wide settings. Always 1.
KVPANE_EXTERN_C std::int32_t rpLibraryEntry(void* module, std::uint32_t reason);
// The library exit routine of the loader; does nothing.
KVPANE_EXTERN_C std::int32_t WEP(std::int32_t code);

// The process-wide values read at module start.
struct RPModuleSettings {
  void* module;
  char16_t decimalChar;
  char16_t thousandChar;
  std::int32_t dataStoreHWndBehavior;
  std::int32_t htmlGenOnKeyPress, htmlThinBorder, htmlEnhancedGrid, htmlClipText, htmlDynamicEventHook;
  std::int32_t rtlNoAlignment;
  std::uint16_t propAtom;
};
const RPModuleSettings& rpModule();

// The previous data-store behaviour; 0 makes data stores window-less.
KVPANE_EXTERN_C std::int32_t rpSetDataStoreHWndBehavior(std::int32_t value);

// A control window for the instance, or 0 (also for a window-less data
// store, completed by Init, and for a null instance).
KVPANE_EXTERN_C void* rpCreateWindow(void* reserved, const char16_t* windowName, std::uint32_t style, std::int32_t x,
                                     std::int32_t y, std::int32_t width, std::int32_t height, void* parent,
                                     std::int32_t id, void* reserved2, RPInstance* instance);
KVPANE_EXTERN_C void* rpCreateWindowEx(std::uint32_t exStyle, void* reserved, const char16_t* windowName,
                                       std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                                       std::int32_t height, void* parent, std::int32_t id, void* reserved2,
                                       RPInstance* instance);
// Frees a record that was compiled or loaded but never completed, or whose
// window is gone: 1, or 0 for none.
KVPANE_EXTERN_C std::int32_t rpFree(RPInstance* instance);

// The period timer 1 runs with for an interval (0 and anything longer than
// a minute run once a minute).
constexpr std::uint32_t rpTimerPeriod(std::int32_t interval) {
  return interval <= 0 || interval > 60000 ? 60000u : static_cast<std::uint32_t>(interval);
}
