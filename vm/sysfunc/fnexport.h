#pragma once
// Exports for modules outside the runtime that hold window handles of a
// running application: Rowpane controls through the engine's interface
// objects, the runtime object behind a window, the text of a menu item, and
// the rich-text control through its private messages. Each checks its
// arguments, makes one or two calls and maps the answer. They run on the
// thread that owns the windows.
//
// Text buffers are UTF-16 with their length in characters.
#include <cstdint>

#include "base/seams/seams.h"
#include "base/datetime/shtime.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct CTLDATA;

extern "C" {

// ---- Rowpane controls ----
// The whole description's length; its first length - 1 characters and a 0
// in the buffer. 0 when there is none.
KVVM_API std::int32_t FNX_RowpaneDescribe(kvp::HWND window, const char16_t* request, char16_t* buffer,
                                          std::int32_t length);
KVVM_API std::int32_t FNX_RowpaneGetBandAtPointer(kvp::HWND window, char16_t* buffer, std::int32_t length);
KVVM_API std::int32_t FNX_RowpaneGetObjectAtPointer(kvp::HWND window, char16_t* buffer, std::int32_t length);
KVVM_API std::intptr_t FNX_RowpaneGetChild(kvp::HWND window, const char16_t* columnName);
KVVM_API std::int16_t FNX_RowpaneGetCurrentColumn(kvp::HWND window);
KVVM_API std::int32_t FNX_RowpaneGetCurrentRow(kvp::HWND window);
KVVM_API std::int32_t FNX_RowpaneGetRowCount(kvp::HWND window);
// 1, or -1 for a column of another type or a failed fetch.
KVVM_API std::int32_t FNX_RowpaneGetItemString(kvp::HWND window, std::int32_t row, std::int16_t column,
                                               char16_t* buffer, std::int16_t length);
KVVM_API std::int32_t FNX_RowpaneGetItemDateTime(kvp::HWND window, std::int32_t row, std::int16_t column,
                                                 SHTime* value);
KVVM_API std::int32_t FNX_RowpaneGetItemNumber(kvp::HWND window, std::int32_t row, std::int16_t column,
                                               double* value);
// Save type 0 to 12 (another value saves as type 1); headers adds the
// column headers.
KVVM_API std::int32_t FNX_RowpaneSaveAs(kvp::HWND window, std::int32_t saveType, const char16_t* file,
                                        std::int32_t headers);
KVVM_API std::int32_t FNX_RowpaneSelectRow(kvp::HWND window, std::int32_t row, std::int32_t select);
KVVM_API std::int32_t FNX_RowpaneSetAllEvents(kvp::HWND window);
KVVM_API std::int32_t FNX_RowpaneSetCurrentColumn(kvp::HWND window, std::int16_t column);
KVVM_API std::int32_t FNX_RowpaneSetCurrentRow(kvp::HWND window, std::int32_t row);

// ---- Runtime objects and menus ----
KVVM_API std::int32_t FNX_IsKyvobject(kvp::HWND window);
KVVM_API std::int32_t FNX_ObjectClassName(kvp::HWND window, char16_t* buffer, std::int32_t length);
// 1 with the OLE control's interface; -1 for any other window.
KVVM_API std::int32_t FNX_ObjectIUnknown(kvp::HWND window, void** unknown);
// The text of the item with the command id in a menu of the calling
// thread's task: its first length characters and a 0 at position length
// (the buffer holds length + 1). 1 when copied, else 0; a menu whose item
// data is not one of the task's menu records gives 0.
KVVM_API std::int32_t FNX_GetMenuString(kvp::HMENU menu, std::uint32_t commandId, char16_t* buffer,
                                        std::int32_t length);

// ---- Rich-text controls ----
KVVM_API std::int32_t FNX_RteGetCharFormat(kvp::HWND window, void* format);
// 1 header, 2 footer, 3 detail, -1 otherwise.
KVVM_API std::int32_t FNX_RteGetCurrentBand(kvp::HWND window);
KVVM_API std::int32_t FNX_RteGetLine(kvp::HWND window, std::int32_t line, char16_t* buffer, std::int32_t length);
KVVM_API std::int32_t FNX_RteGetSelection(kvp::HWND window, std::int32_t* fromLine, std::int32_t* fromColumn,
                                          std::int32_t* toLine, std::int32_t* toColumn);
KVVM_API std::int32_t FNX_RteLineCount(kvp::HWND window);
KVVM_API std::int32_t FNX_RteLineLength(kvp::HWND window, std::int32_t line);
// Band 1 to 3: 1; -1 (nothing sent) for another band.
KVVM_API std::int32_t FNX_RteSetCurrentBand(kvp::HWND window, std::int32_t band);
// The caret at (from line, from column) and, unless both ends of the
// destination are 0, the selection extended to (to line, to column); -1
// for positions out of range or a caret that could not be placed.
KVVM_API std::int32_t FNX_RteSetSelection(kvp::HWND window, std::int32_t fromLine, std::int32_t fromColumn,
                                          std::int32_t toLine, std::int32_t toColumn);

}  // extern "C"

namespace kvvm::sysfunc {

// Private messages of the rich-text control.
enum : std::uint32_t {
  kRteLineCount = 3007,
  kRteLineLength = 3008,
  kRteGetSelection = 3012,
  kRteExtendSelection = 3022,
  kRteGetCaretLine = 3028,
  kRtePlaceCaret = 3056,
  kRteHeaderBand = 3057,
  kRteFooterBand = 3058,
  kRteDetailBand = 3059,
  kRteCurrentBand = 3117,
  kRteCharFormat = 3119,
};

// The record message 3012 fills: four output addresses and their count.
struct RteSelectionRecord {
  std::int32_t* outputs[4];
  std::int32_t count;
};

// What the exports need of the OLE container: the IUnknown of an OLE
// control's site in its control record. The default asks the container
// (vm/ole/site); without it linked it reports the missing neighbour and
// fails.
// X(entry, type, default, kind); the defaults are fnexport.cpp's.
#define KV_FNX_SEAMS(X)                                                                                              \
  X(control_iunknown, bool(CTLDATA* record, void** unknown),                                                         \
    d_control_iunknown, KV_SEAM_WEAK(KVROI_ControlGetIUnknown, "the OLE container is not in the program"))

struct FnxSeams {
  KV_FNX_SEAMS(KV_SEAM_MEMBER)
};
const FnxSeams* install_fnx_seams(const FnxSeams* table);  // null restores the default

}  // namespace kvvm::sysfunc
