#pragma once
// Small window, input and list services shared by the deliverables: a
// one-pointer window property, binary searches over sorted tables, list and
// combo box helpers, the default browser, centring, printer presence, wheel
// messages of old drivers, right-to-left text, keyboard layouts and the
// input-method entry points (which do nothing here).
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

// An entry of the tables of shBinSrch and shBinSrchi, sorted by key.
struct SHBINSRCHENTRY {
  const char16_t* key;
  std::int32_t value;
};

using SH_BSEARCH_COMPARE = int (*)(const void* key, const void* element);

extern "C" {

// One pointer per window in the property "shPROP". Window procedures call
// shPropGet on entry and shPropRelease with the message number before they
// return; WM_NCDESTROY removes the property. shPropRelease answers 0 when
// the window has no property, else 1.
KVSHARED_API void* shPropSet(kvp::HWND window, void* pointer);
KVSHARED_API void* shPropGet(kvp::HWND window);
KVSHARED_API std::int32_t shPropRelease(kvp::HWND window, std::uint32_t message);

// The index of an element that compare(key, element) answers 0 for, or -1.
KVSHARED_API std::int32_t sh_binary_search(const void* key, const void* table, std::int32_t elementSize,
                                           std::int32_t count, SH_BSEARCH_COMPARE compare);
// The same; without a match *found is 0 and the answer is the index of the
// last element below the key (-1 when the key is below all).
KVSHARED_API std::int32_t sh_bin_search(const void* key, const void* table, std::int32_t elementSize,
                                        std::int32_t count, SH_BSEARCH_COMPARE compare, std::int32_t* found);
// The value of the entry with that key (exactly, or folding only A to Z), or -1.
KVSHARED_API std::int32_t shBinSrch(const char16_t* key, const SHBINSRCHENTRY* table, std::int32_t count);
KVSHARED_API std::int32_t shBinSrchi(const char16_t* key, const SHBINSRCHENTRY* table, std::int32_t count);

KVSHARED_API std::int32_t shIsStringInDDLB(kvp::HWND combo, const char16_t* text, std::int32_t, std::int32_t);
KVSHARED_API std::int32_t shIsStringInListBox(kvp::HWND list, const char16_t* text, std::int32_t, std::int32_t);
// Sets the horizontal extent to the widest item text plus an average character.
KVSHARED_API void shSetListHorzExt(kvstg_context* context, kvp::HWND list);

// Opens the address with the program of the ".htm" documents: the program
// gets the address as one argument (no shell runs; a quote in it is written
// %22) and addresses with control characters are refused. Without such a
// program the hyperlink navigation of the platform is tried. 0 when the
// address was handed on, -1 otherwise.
KVSHARED_API std::int32_t shRunDefltBrowser(const char16_t* address);

// Places the window in the work area, in its upper third when it is short.
KVSHARED_API std::int32_t shCenterWindow(kvp::HWND window);
KVSHARED_API std::int32_t shIsThereAPrinter(void);
KVSHARED_API kvp::HMODULE shGetInstance(void);

// 1 when the message was an old driver's wheel message and has been
// delivered as WM_MOUSEWHEEL to the focus window or its first ancestor that
// took it.
KVSHARED_API std::int32_t shMouseWheelMessageFilter(const kvp::usr::Message* message);
// Lines per notch; -1 when unknown and for the platform's page value
// (0xFFFFFFFF): callers scroll one page per notch then, never backwards.
KVSHARED_API std::int32_t shMouseWheelScrollLines(void);
KVSHARED_API std::int32_t shMouseWheelPresent(void);

KVSHARED_API std::int32_t shIsCharRTL(char16_t c);
KVSHARED_API std::int32_t shIsCharHebrew(char16_t c);
KVSHARED_API std::int32_t shIsCharArabic(char16_t c);
KVSHARED_API std::int32_t shDrawTextRtoL(kvp::HDC dc, const char16_t* text, std::int32_t count, kvp::gdi::Rect* rect,
                                         std::uint32_t format);
KVSHARED_API std::int32_t shMakeMenuRtoL(void* menu, std::int32_t flag);

KVSHARED_API std::uintptr_t GetDefaultKeyboardLayout(void);
KVSHARED_API std::int32_t shSetKeyboardLanguage(std::int32_t language, std::int32_t unused);
KVSHARED_API std::int32_t shIsTerminalServiceClientSession(void);

KVSHARED_API std::int32_t SetIMEModeToIMM(kvp::HWND window, std::int32_t mode);
KVSHARED_API std::int32_t GetIMEModeFromIMM(kvp::HWND window);
KVSHARED_API std::int32_t GetComposionString(kvp::HWND window, void* buffer, std::int32_t size);
KVSHARED_API void SetIMECompFont(kvp::HWND window, kvp::HFONT font);

}  // extern "C"

namespace kvshared::render {

// The command line shRunDefltBrowser starts for a ".htm" command and an
// address, or "" when the address is refused.
std::u16string browser_command_line(std::u16string_view command, std::u16string_view address);

}  // namespace kvshared::render
