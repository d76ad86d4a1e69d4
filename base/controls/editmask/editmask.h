#pragma once
// The edit-mask control: the "KVEDIT120" window (a superclass of "edit")
// and windowless contexts that turn values into display text and back
// through a mask. Mask types: 1 string (text), 2 numeric (8-byte double),
// 3 date, 4 time, 5 date and time (SHTime), 6 decimal (SHDEC).
// kvvm's window layer and the engine (kvpane, kvpanex) include this header.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

struct EMC;

// The creation record: the creation parameter of a "KVEDIT120" window and
// the argument of KVE_CreateEMC_NoWinHandle. The caller owns it.
struct EMCCreateInfo {
  kvstg_context* context;
  kvstg_pool* pool;
  void* unused;
  const char16_t* mask;
  std::int32_t maskType;
  const char16_t* initialText;
  const char16_t* spinRange;    // minimum '~' maximum
  std::int32_t spinIncrement;   // 0 means 1
  const char16_t* codeTable;    // entries "display<TAB>data" separated by '/'
  std::int32_t dropAlign;
  std::uint32_t calendarColors[5];
  std::uint32_t flags;          // EMC_FLAG_*
};

enum : std::uint32_t {
  EMC_FLAG_AUTOSKIP = 0x1,
  EMC_FLAG_SPIN = 0x2,
  EMC_FLAG_DISPLAYONLY = 0x4,
  EMC_FLAG_SPINCODETABLE = 0x8,
  EMC_FLAG_DROPDOWN = 0x20,
};

enum : std::int32_t {
  EMC_TYPE_STRING = 1,
  EMC_TYPE_NUMERIC = 2,
  EMC_TYPE_DATE = 3,
  EMC_TYPE_TIME = 4,
  EMC_TYPE_DATETIME = 5,
  EMC_TYPE_DECIMAL = 6,
};

// The result of the format functions (zeroed, from the context's pool).
struct KVEFormatResult {
  char16_t* text;
  void* reserved1;
  void* reserved2;
  EMC* context;  // the windowless functions' context
};

// Notifications (WM_COMMAND, code in the high word).
constexpr std::uint16_t EMN_AUTOSKIPPREV = 0x902;
constexpr std::uint16_t EMN_AUTOSKIPNEXT = 0x903;

extern "C" {

KVSHARED_API KVEFormatResult* KVE_FmtFormatData(kvp::HWND window, const void* value);
KVSHARED_API void* KVE_FmtGetData(kvp::HWND window);
KVSHARED_API void KVE_FmtSetData(kvp::HWND window, const void* value);
KVSHARED_API void KVE_FmtSetDataString(kvp::HWND window, const char16_t* text);
KVSHARED_API std::int32_t KVE_FmtSetMask(kvp::HWND window, const char16_t* mask, std::int32_t type);
KVSHARED_API std::int32_t KVE_FmtGetDataType(kvp::HWND window);
KVSHARED_API void KVE_SetAutoskip(kvp::HWND window, std::int32_t flag);
KVSHARED_API void KVE_SetDisplayOnly(kvp::HWND window, std::int32_t flag);
KVSHARED_API void KVE_ResetPositionalInfo(kvp::HWND window);
KVSHARED_API void KVE_UtilSetFormatRect(kvp::HWND window);
KVSHARED_API void KVE_SetDropAlign(kvp::HWND window, std::int32_t align);
KVSHARED_API void KVE_SetCalendarColor(kvp::HWND window, std::uint32_t color, std::int32_t index);

KVSHARED_API EMC* KVE_CreateEMC_NoWinHandle(const EMCCreateInfo* info);
KVSHARED_API void KVE_DestroyEMC(EMC* context);
KVSHARED_API std::int32_t KVE_FmtSetMask_NoWinHandle(EMC* context, const char16_t* mask, std::int32_t type);
KVSHARED_API KVEFormatResult* KVE_FmtFormatData_NoWinHandle(EMC* context, const void* value, const EMCCreateInfo* info);
KVSHARED_API KVEFormatResult* KVE_FormatData_NoWinHandle(EMC* context, const void* value);
KVSHARED_API void KVE_FmtSetDataString_NoWinHandle(EMC* context, const char16_t* text);
KVSHARED_API void* KVE_FmtGetData_NoWinHandle(EMC* context);
KVSHARED_API std::int32_t KVE_Set_DataFmt(const char16_t* culture, EMC* context);
KVSHARED_API void KVE_SetInKVNET(void);
KVSHARED_API void KVE_Init(void);
KVSHARED_API void KVE_SpinWndProc(void);

// Spin and drop-down buttons. The spin notifies its parent with 0x904 at a
// press; the calendar with 0x905 when it closes having changed the date.
KVSHARED_API void KVE_CreateSpin(kvp::HWND window);
KVSHARED_API void KVE_DestroySpin(kvp::HWND window);
// options bit 27: the spin steps through the code table.
KVSHARED_API void KVE_SetSpin(kvp::HWND window, std::int32_t increment, const char16_t* range, const char16_t* codes,
                              std::uint32_t options);
KVSHARED_API void KVE_SetSpinBkColor(kvp::HWND window, std::uint32_t color);
KVSHARED_API std::int32_t KVE_GetSpinWidth(void);
KVSHARED_API std::int32_t KVE_SpinRangeCompare(kvp::HWND window, const void* first, const void* second);
KVSHARED_API std::int32_t KVE_SpinDateRange(void);
KVSHARED_API void KVE_PaintSpin(kvp::HWND window, kvp::HDC dc, const kvp::gdi::Rect* rect);
KVSHARED_API std::int32_t KVE_PaintSpinOnce(const kvp::gdi::Rect* rect, kvp::HDC dc);
KVSHARED_API void KVE_CreateBuddy(kvp::HWND window);
KVSHARED_API void KVE_DestroyBuddy(kvp::HWND window);
KVSHARED_API void KVE_PaintBuddy(kvp::HWND window, kvp::HDC dc, const kvp::gdi::Rect* rect, std::int32_t pressed);
KVSHARED_API std::int32_t KVE_PaintBuddyOnce(const kvp::gdi::Rect* rect, kvp::HDC dc);
KVSHARED_API std::int32_t KVE_GetBuddyWidth(kvp::HWND window);
KVSHARED_API std::int32_t KVE_Dropdown(kvp::HWND window);
KVSHARED_API std::int32_t KVE_BuddyIsDown(kvp::HWND window);

}  // extern "C"

namespace kvshared::editmask {

// Registers "KVEDIT120" over the platform's "edit" class; false when it
// cannot. Unregistering is the reverse.
bool register_edit_class(kvp::HINSTANCE instance);
void unregister_edit_class(kvp::HINSTANCE instance);

}  // namespace kvshared::editmask
