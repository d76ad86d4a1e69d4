#pragma once
// The exported interface of the rich-text control: its window procedure and
// the RTC_* operations, each taking the control window first.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/user/user.h"

struct RTCInstance;

#define RTC_API extern "C" __attribute__((visibility("default")))

RTC_API kvp::LRESULT RTC_WndProc(kvp::HWND control, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

// Text operations: -1 without a record or text component.
RTC_API std::int32_t RTC_Cut(kvp::HWND control);
RTC_API std::int32_t RTC_Copy(kvp::HWND control);
RTC_API std::int32_t RTC_Paste(kvp::HWND control);
RTC_API std::int32_t RTC_Clear(kvp::HWND control, std::int32_t withTables);
RTC_API std::int32_t RTC_ClearAll(kvp::HWND control);
RTC_API std::int32_t RTC_CopyRTF(kvp::HWND control, char16_t* buffer, std::int32_t selectionOnly);
RTC_API std::int32_t RTC_CopyRTFLength(kvp::HWND control, std::int32_t selectionOnly);
RTC_API std::int32_t RTC_PasteRTF(kvp::HWND control, const char16_t* rtf, std::int32_t part, std::int32_t atSelection);
RTC_API std::int32_t RTC_ReplaceText(kvp::HWND control, const char16_t* text);
RTC_API std::int32_t RTC_Find(kvp::HWND control, const char16_t* text, std::int32_t forward, std::int32_t ignoreCase,
                              std::int32_t wholeWord, std::int32_t fromCurrent);
RTC_API std::int32_t RTC_FindNext(kvp::HWND control);
RTC_API std::int32_t RTC_LineCount(kvp::HWND control);
RTC_API std::int32_t RTC_LineLength(kvp::HWND control);
RTC_API std::int32_t RTC_SelectedLength(kvp::HWND control);
RTC_API std::int32_t RTC_SelectedText(kvp::HWND control, char16_t* buffer);
RTC_API std::int32_t RTC_SelectTextAll(kvp::HWND control);
RTC_API std::int32_t RTC_SetCursorPosition(kvp::HWND control, std::int32_t column, std::int32_t line);
RTC_API std::int32_t RTC_UNDOCanUndo(kvp::HWND control);
RTC_API std::int32_t RTC_UNDOUndo(kvp::HWND control);

// Property handlers: (control, value, set) -> 0, or -1 without a record
// (or, where the property needs it, without a component).
RTC_API std::int32_t RTC_Attr_InputFieldNamesVisible(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_InputFieldsVisible(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_ReadOnly(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_BackColor(kvp::HWND control, std::uint32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_InputFieldBackColor(kvp::HWND control, std::uint32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_Modified(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_PopMenu(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_WordWrap(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_ControlCharsVisible(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_HeaderFooter(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_HScrollBar(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_VScrollBar(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_RulerBar(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_StatusBar(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_ToolBar(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_Unit(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_PictureFrame(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_SetAlignment(kvp::HWND control, std::int32_t alignment);
RTC_API std::int32_t RTC_GetAlignment(kvp::HWND control);
RTC_API std::int32_t RTC_SetCursor(kvp::HWND control, const char16_t* name);
RTC_API std::int32_t RTC_GetTextBKColor(kvp::HWND control);
RTC_API std::int32_t RTC_SetTextBKColor(kvp::HWND control, std::uint32_t color);
RTC_API std::int32_t RTC_SelectText(kvp::HWND control, std::int32_t characters, std::int32_t lines);
RTC_API std::int32_t RTC_SelectTextLine(kvp::HWND control);
RTC_API std::int32_t RTC_SelectTextWord(kvp::HWND control);
RTC_API std::int32_t RTC_SelectedLine(kvp::HWND control);
RTC_API std::int32_t RTC_TextLine(kvp::HWND control, char16_t* buffer);
RTC_API std::int32_t RTC_Position(kvp::HWND control, std::int32_t* fromLine, std::int32_t* fromColumn,
                                  std::int32_t* toLine, std::int32_t* toColumn, std::int32_t mode);

RTC_API std::int32_t RTC_Attr_Pointer(kvp::HWND control, char16_t** value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_SelectStart(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_Attr_SelectLength(kvp::HWND control, std::int32_t* value, std::int32_t set);
RTC_API std::int32_t RTC_GetTextBold(kvp::HWND control);
RTC_API std::int32_t RTC_GetTextItalic(kvp::HWND control);
RTC_API std::int32_t RTC_GetTextStrikeOut(kvp::HWND control);
RTC_API std::int32_t RTC_GetTextUnderline(kvp::HWND control);
RTC_API std::int32_t RTC_SetTextStyle(kvp::HWND control, std::int32_t bold, std::int32_t underline, std::int32_t third,
                                      std::int32_t fourth, std::int32_t italic, std::int32_t strikeOut);
RTC_API std::uint32_t RTC_UtilColor(std::uint32_t value);
// The instance record of a control window (property "RTC"), or null.
RTC_API RTCInstance* RTC_UtilGetProp(kvp::HWND control);
RTC_API std::int32_t RTC_ShowHeadFoot(kvp::HWND control, std::int32_t show, std::int32_t header);
RTC_API std::int32_t RTC_UtilPixelsToTwips(kvp::HWND control, std::int32_t value);
RTC_API std::int32_t RTC_UtilGetLogFont(kvp::HWND control, kvp::gdi::LogFont* font);
RTC_API std::int32_t RTC_UtilSetLogFont(kvp::HWND control, const kvp::gdi::LogFont* font);

// Input fields by name (without braces, any case).
RTC_API std::int32_t RTC_IFChangeData(kvp::HWND control, const char16_t* name, const char16_t* value);
RTC_API std::int32_t RTC_IFDeleteAll(kvp::HWND control, const char16_t* name);
RTC_API std::int32_t RTC_IFDeleteCurrent(kvp::HWND control);
RTC_API std::int32_t RTC_IFGetCurrentName(kvp::HWND control, char16_t* buffer);
RTC_API std::int16_t RTC_IFGetCurrentNameLength(kvp::HWND control);
RTC_API std::int32_t RTC_IFGetData(kvp::HWND control, const char16_t* name, char16_t* buffer);
RTC_API std::int16_t RTC_IFGetDataLength(kvp::HWND control, const char16_t* name);
RTC_API std::int32_t RTC_IFInsert(kvp::HWND control, std::int32_t ignored, const char16_t* name);
RTC_API std::int32_t RTC_IFLocate(kvp::HWND control, std::int32_t direction, const char16_t* name);

RTC_API std::int32_t RTC_SelectedStart(kvp::HWND control);
RTC_API std::int32_t RTC_SelectedPage(kvp::HWND control);
RTC_API std::int32_t RTC_PageCount(kvp::HWND control);
RTC_API std::int32_t RTC_PageNo(kvp::HWND control);
RTC_API std::int32_t RTC_IsPreview(kvp::HWND control);
// 1 inserted, -1 not, -2 when the component refused the picture (status 321).
RTC_API std::int32_t RTC_InsertPicture(kvp::HWND control, const char16_t* file, std::int32_t format);

// Rows of a bound Rowpane.
struct RPInstance;
RTC_API std::int32_t RTC_Scroll(kvp::HWND control, std::int32_t lines);
RTC_API std::int32_t RTC_ScrollNextRow(kvp::HWND control);
RTC_API std::int32_t RTC_ScrollPriorRow(kvp::HWND control);
RTC_API std::int32_t RTC_ScrollToRow(kvp::HWND control, std::int32_t row);
RTC_API std::int32_t RTC_ScrollNextPage(kvp::HWND control);
RTC_API std::int32_t RTC_ScrollPriorPage(kvp::HWND control);
// Joins the control to a Rowpane control's data: 1, or -1.
RTC_API std::int32_t RTC_RPShareData(kvp::HWND control, RPInstance* rowpane);

// Documents: 1 done, -1 not; RTC_SaveToMemory a KvHeap block or null.
RTC_API std::int32_t RTC_SaveDocument(kvp::HWND control, const char16_t* file, std::int32_t type);
RTC_API std::int32_t RTC_InsertDocument(kvp::HWND control, const char16_t* file, std::int32_t replace,
                                        std::int32_t type);
RTC_API char16_t* RTC_SaveToMemory(kvp::HWND control, std::int32_t type);

// Printing: 1 when it ran (also when cancelled), -1 without a component or
// printer, or when the print dialog was cancelled.
struct RTC_PrintSpec;
RTC_API std::int32_t RTC_Print(kvp::HWND control, kvp::HDC dc, RTC_PrintSpec* settings, std::int32_t noProgress);
// Shows (show non-zero) or closes the print preview: 1, -1 without a component.
RTC_API std::int32_t RTC_Preview(kvp::HWND control, std::int32_t show);
RTC_API void RTC_GetMargins(kvp::HWND control, std::int32_t* margins);
RTC_API void RTC_SetMargins(kvp::HWND control, const std::int32_t* margins);
// The abort procedure of a job (non-zero goes on) and the progress dialog's procedure.
RTC_API std::int32_t RTC_PrtAbortProc(kvp::HDC dc, std::int32_t code);
RTC_API std::intptr_t RTC_PrtAbortDlg(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

// The Find and Replace dialogs: RTC_FindCommand 0 for a handled command
// (482/3123 find, 483/3124 next, 484/3125 previous), else -1.
RTC_API std::int32_t RTC_FindCommand(RTCInstance* r, std::int32_t command);
RTC_API std::int32_t RTC_ReplaceDialog(RTCInstance* r);
RTC_API std::int32_t RTC_FindExecute(RTCInstance* r, std::int32_t again);
RTC_API std::intptr_t RTC_Find_Proc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
RTC_API std::intptr_t RTC_Replace_Proc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

// The extension of a file name: at most three characters after its last ".".
RTC_API void RTC_GetExtension(const char16_t* name, char16_t* out);

// The page takes the paper's size (code 0 or more, when the default printer
// offers it) and the orientation (1 landscape, else portrait).
RTC_API void RTC_SetPaperSize(kvp::HWND control, std::int32_t code, std::int32_t orientation);
