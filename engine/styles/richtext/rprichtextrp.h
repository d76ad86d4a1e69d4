#pragma once
// The rich-text presentation: a report of processing code 7 is one
// rich-text document whose input fields show the columns and computed
// fields of a row. The engine's share is the report class that prepares
// the field objects by name, the window procedure of the style's control
// window (class "KVRICHTEXT120RP"), which hands every message to the
// rich-text control of kvrichtext, and the operations behind the control's
// callbacks (engine/api/rprte.h reaches them through its seams).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/definition/rpobject.h"
#include "engine/export.h"
#include "platform/user/user.h"

struct RPRteColumnInfo;
struct RPRteComputeInfo;

class RPRichTextReport final : public RPRichTextRP {
 public:
  using RPRichTextRP::RPRichTextRP;
  // In place of the band preparation: the name tables hold the rich-text
  // field list's columns and computed fields, each with its graphic object
  // in the background band (made once per definition); every computed
  // field is registered with the control window (message 3095).
  void Prepare() override;
};

// Rich-text reports are made as RPRichTextReport.
void rpInstallRichTextStyle();

// The window procedure of "KVRICHTEXT120RP": WM_CREATE loads kvrichtext
// and lets its RTC_WndProc build the control; every later message goes to
// the control's own procedure; WM_DESTROY also ends the instance.
KVPANE_EXTERN_C kvp::LRESULT rprte_WndProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                           kvp::LPARAM lParam);

// The instance of a rich-text window (window long 0); none when the window
// or the instance is gone.
RPInstance* RichTextInstanceFromWindow(kvp::HWND window);

// The style a rich-text report's window is made again with: its current
// style, with the scroll bars that its control shows.
std::uint32_t rpRichTextWindowStyle(kvp::HWND window);

// A compute expression with every call of page() and pageabs() (any case,
// blanks allowed inside) replaced by the quoted placeholder '$$PAGENO$$';
// calls with arguments (pagecount(), page(x)) stay.
std::u16string rpRichTextPageText(std::u16string_view expression);

// The first definition of a field list (column definitions linked by
// next) bound to the data column, or none.
RPObjectDef* rpRichTextColumnDef(void* first, std::int16_t column);

// The operations of the control's callbacks. Rows are 1-based where the
// callbacks give them so (insert, delete, update), 0-based for the row
// index of expr_compute and format_column.
std::int32_t rpRteHasColumnCompute(RPInstance* instance, std::int16_t column);
void rpRteColumnInfo(RPInstance* instance, void* column, RPRteColumnInfo* info);
void rpRteComputeInfo(RPInstance* instance, void* compute, RPRteComputeInfo* info);
std::int32_t rpRteDeleteRow(RPInstance* instance, std::int32_t row);
std::int32_t rpRteInsertRow(RPInstance* instance, std::int32_t row);
char16_t* rpRteExprCompute(RPInstance* instance, void* compute, std::int32_t row, std::int32_t pageFlag);
char16_t* rpRteFormatColumn(RPInstance* instance, const char16_t* format, std::int16_t column, std::int32_t row,
                            std::int32_t* status);
const char16_t* rpRteInitialValue(RPInstance* instance, std::int16_t column);
void rpRtePrintCleanup(RPInstance* instance);
std::int32_t rpRteRetrievePending(RPInstance* instance);
std::int32_t rpRteSetNotifyArgObject(RPInstance* instance, std::int32_t index, void* first, std::int16_t column);
std::int32_t rpRteUpdateInputField(RPInstance* instance, std::int32_t row, std::int16_t column, const char16_t* text,
                                   void* first, std::int32_t notify, std::int32_t clear);
