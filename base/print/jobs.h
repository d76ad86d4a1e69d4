/*
 * Declares two families of C entry points that build a print job step by step. A start function
 * gives the handle, the calls after it add text, drawings or settings, and an end or cancel call
 * closes the job. The printing functions work at a cursor that moves with the text, while the
 * drawing functions take their own position. The families look alike but differ in results,
 * argument order and units of line spacing, so a call cannot be moved from one to the other by
 * name alone. The two setters at the end replace how images are made, for tests.
 */
#pragma once
// Print jobs of a script: text line by line with tab stops and eight
// numbered fonts, lines, rectangles, ellipses and pictures at given places,
// a Rowpane report, raw data, in thousandths of an inch from the top left of
// the printable page.
#include <cstdint>

#include "base/export.h"
#include "base/image/osimage.h"
#include "platform/ole/ole.h"
#include "platform/user/user.h"

// Jobs are handles of movable global memory; -1 ((HGLOBAL)-1) is a failed start.
using PRP_HJOB = kvp::HGLOBAL;

// Compare the result with -1, not with null, before using it as a job.
KVSHARED_EXTERN_C PRP_HJOB PRP_Start_Print(kvp::HWND owner, const char16_t* documentName, std::int32_t dialog);
// Returns 0, or -1 for a handle that is no job. A job that got no output ends with zero pages.
KVSHARED_EXTERN_C std::int32_t PRP_End_Print(PRP_HJOB job);
// Takes the place of PRP_End_Print: the document is aborted and 0 returned.
KVSHARED_EXTERN_C std::int32_t PRP_Cancel_Print(PRP_HJOB job);
// On a fresh job this still produces one blank page.
KVSHARED_EXTERN_C std::int32_t PRP_New_Page(PRP_HJOB job);
// Prints at the cursor and leaves it behind the text. Text that reaches the bottom goes on at the
// top of the next page at the same x.
KVSHARED_EXTERN_C std::int32_t PRP_Print_String(PRP_HJOB job, const char16_t* text);
KVSHARED_EXTERN_C std::int32_t PRP_Print_Text(PRP_HJOB job, std::int32_t x, const char16_t* text, std::int32_t nextX);
// A null text draws nothing but still moves the cursor to x and y.
KVSHARED_EXTERN_C std::int32_t PRP_Draw_Text(PRP_HJOB job, const char16_t* text, std::int32_t x, std::int32_t y,
                                             std::int32_t font);
// Gives 0 for a handle that is no job, which looks the same as a cursor at the left edge.
KVSHARED_EXTERN_C std::int32_t PRP_Print_X(PRP_HJOB job);
KVSHARED_EXTERN_C std::int32_t PRP_Print_Y(PRP_HJOB job);
// Returns the font number, or -1 outside 1 to 8. A negative height is a character height in
// points: -12 is 12 * 1000 / 72, about 166 thousandths. Defining a number again replaces its font.
KVSHARED_EXTERN_C std::int32_t PRP_Define_Font(PRP_HJOB job, std::int32_t number, const char16_t* face,
                                               std::int32_t height, std::int32_t weight, std::int32_t pitch,
                                               std::int32_t family, std::int32_t italic, std::int32_t underline);
// Returns the line height of the chosen font in thousandths of an inch. A number without a
// definition selects the default font.
KVSHARED_EXTERN_C std::int32_t PRP_Set_Font(PRP_HJOB job, std::int32_t number);
// A factor of 0 is refused with -1 and the spacing in force stays.
KVSHARED_EXTERN_C std::int32_t PRP_Set_LineSpace(PRP_HJOB job, double factor);
KVSHARED_EXTERN_C std::int32_t PRP_Get_StringWidth(PRP_HJOB job, const char16_t* text);
KVSHARED_EXTERN_C kvp::HDC PRP_GetDC(PRP_HJOB job);
KVSHARED_EXTERN_C std::int32_t PRP_Draw_Rect(PRP_HJOB job, std::int32_t x, std::int32_t y, std::int32_t width,
                                             std::int32_t height, std::int32_t penWidth);
KVSHARED_EXTERN_C std::int32_t PRP_Draw_RoundRect(PRP_HJOB job, std::int32_t x, std::int32_t y, std::int32_t width,
                                                  std::int32_t height, std::int32_t cornerWidth,
                                                  std::int32_t cornerHeight, std::int32_t penWidth);
KVSHARED_EXTERN_C std::int32_t PRP_Draw_Ellipse(PRP_HJOB job, std::int32_t x, std::int32_t y, std::int32_t width,
                                                std::int32_t height, std::int32_t penWidth);
KVSHARED_EXTERN_C std::int32_t PRP_Draw_Line(PRP_HJOB job, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                             std::int32_t y2, std::int32_t penWidth);
// Width and height 0 take the natural size of the picture: 96 pixels at 96 per inch become 1000
// units. A file that cannot be loaded gives -1.
KVSHARED_EXTERN_C std::int32_t PRP_Draw_Bitmap(PRP_HJOB job, const char16_t* file, void* storageContext, std::int32_t x,
                                               std::int32_t y, std::int32_t width, std::int32_t height);
// Success is 1 here, not 0 as for the drawing calls. A hidden window gives -1.
KVSHARED_EXTERN_C std::int32_t PRP_Print_Screen(PRP_HJOB job, void* session, kvp::HWND window, std::int32_t x,
                                                std::int32_t y, std::int32_t width, std::int32_t height,
                                                std::int32_t pixels);
// Prints through the window if one is given, else through the object. Returns 1, or -1 when the
// engine is absent or its print fails.
KVSHARED_EXTERN_C std::int32_t PRP_Print_Rowpane(PRP_HJOB job, kvp::HWND reportWindow, void* reportObject);
// Returns the number of characters sent, so "a|b" gives 3; an empty text gives -1. Characters
// equal to the separator go out as zero bytes.
KVSHARED_EXTERN_C std::int32_t PRP_Send_To_Printer(PRP_HJOB job, const char16_t* text, std::int32_t separator);
KVSHARED_EXTERN_C std::int32_t PRP_AbortProc(kvp::HDC hdc, std::int32_t error);

// The older, compact family: the same ideas with the differences of each.
KVSHARED_EXTERN_C PRP_HJOB PRP_StartPrint(kvp::HWND owner, const char16_t* documentName, std::int32_t value);
KVSHARED_EXTERN_C std::int32_t PRP_EndPrint(PRP_HJOB job);
KVSHARED_EXTERN_C std::int32_t PRP_CancelPrint(PRP_HJOB job);
KVSHARED_EXTERN_C std::int32_t PRP_NewPage(PRP_HJOB job);
KVSHARED_EXTERN_C std::int32_t PRP_PrintString(PRP_HJOB job, const char16_t* text);
KVSHARED_EXTERN_C std::int32_t PRP_PrintText(PRP_HJOB job, std::int32_t x, const char16_t* text, std::int32_t nextX);
KVSHARED_EXTERN_C std::int32_t PRP_DrawText(PRP_HJOB job, const char16_t* text, std::int32_t x, std::int32_t y,
                                            std::int32_t font);
KVSHARED_EXTERN_C std::int32_t PRP_PrintX(PRP_HJOB job);
KVSHARED_EXTERN_C std::int32_t PRP_PrintY(PRP_HJOB job);
KVSHARED_EXTERN_C std::int32_t PRP_DefineFont(PRP_HJOB job, std::int32_t number, const char16_t* face,
                                              std::int32_t height, std::int32_t weight, std::int32_t pitchAndFamily,
                                              std::int32_t more, std::int32_t italic, std::int32_t underline);
KVSHARED_EXTERN_C std::int32_t PRP_SetFont(PRP_HJOB job, std::int32_t number);
// Spacing is in tenths of the font height, 12 at the start, where PRP_Set_LineSpace takes a
// factor.
KVSHARED_EXTERN_C std::int32_t PRP_SetLineSpace(PRP_HJOB job, std::int32_t spacing);
KVSHARED_EXTERN_C std::int32_t PRP_GetValue(PRP_HJOB job, std::int32_t what);
KVSHARED_EXTERN_C std::int32_t PRP_GetStringWidth(PRP_HJOB job, const char16_t* text);
KVSHARED_EXTERN_C std::int32_t PRP_GetStringHeight(PRP_HJOB job, const char16_t* text);
KVSHARED_EXTERN_C kvp::HDC PRP_Get_DC(PRP_HJOB job);
// Moves right to x and returns 0. If the cursor is already past x, the result is the distance past
// it: at 800, a tab to 700 gives 100.
KVSHARED_EXTERN_C std::int32_t PRP_Tab(PRP_HJOB job, std::int32_t x);
KVSHARED_EXTERN_C std::int32_t PRP_SetDefaultTab(PRP_HJOB job, std::int32_t width);
KVSHARED_EXTERN_C std::int32_t PRP_ConvertKVU(PRP_HJOB job, std::uint32_t value, std::int32_t axis);
KVSHARED_EXTERN_C std::int32_t PRP_SendToPrinter(PRP_HJOB job, const char16_t* text, std::int32_t separator);
// The storage context comes first here, but after the file name in PRP_Draw_Bitmap.
KVSHARED_EXTERN_C std::int32_t PRP_DrawBitmap(void* storageContext, PRP_HJOB job, const char16_t* file, std::int32_t x,
                                              std::int32_t y, std::int32_t width, std::int32_t height);
KVSHARED_EXTERN_C std::int32_t PRP_DrawRect(PRP_HJOB job, std::int32_t x, std::int32_t y, std::int32_t width,
                                            std::int32_t height, std::int32_t penWidth);
KVSHARED_EXTERN_C std::int32_t PRP_DrawRoundRect(PRP_HJOB job, std::int32_t x, std::int32_t y, std::int32_t width,
                                                 std::int32_t height, std::int32_t cornerWidth,
                                                 std::int32_t cornerHeight, std::int32_t penWidth);
KVSHARED_EXTERN_C std::int32_t PRP_DrawEllipse(PRP_HJOB job, std::int32_t x, std::int32_t y, std::int32_t width,
                                               std::int32_t height, std::int32_t penWidth);
KVSHARED_EXTERN_C std::int32_t PRP_DrawLine(PRP_HJOB job, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                            std::int32_t y2, std::int32_t penWidth);
// The count is of points, not of numbers: 3 points need 6 values, x before y.
KVSHARED_EXTERN_C std::int32_t PRP_DrawPolyline(PRP_HJOB job, const std::int32_t* points, std::int32_t count,
                                                std::int32_t penWidth);

namespace kvshared::print {

// How pictures and screen images are made, for tests: osImageCreate and
// osImageCreateWindow unless a test puts its own in; a null argument restores
// them. The job destroys the record it gets with osImageDestroy.
using PictureLoader = OS_IMAGE* (*)(const OS_IMAGE_PARMS* parms);
// The loader is not tied to a job, so a test that sets one should restore the default when done.
void set_picture_loader(PictureLoader loader);
using ScreenCapture = OS_IMAGE* (*)(const OS_IMAGE_PARMS* parms, kvp::HWND window);
void set_screen_capture(ScreenCapture capture);

}  // namespace kvshared::print
