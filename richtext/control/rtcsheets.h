#pragma once
// The record that the pages of one run of a property sheet share, and the
// sheets' openers, page procedures and apply callbacks.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/user/user.h"
#include "richtext/control/rtcexports.h"

struct kvstg_context;
struct kvstg_pool;
struct RPInstance;
struct KVFontSheetData;
struct KVPointerSheetData;
class CKVTxTextCtl;

// The values of the General page, in the record's order.
enum RTCGeneralValue : int {
  RTC_GEN_HEADER_FOOTER, RTC_GEN_DISPLAY_ONLY, RTC_GEN_POPUP_MENU, RTC_GEN_PICTURE_FRAME, RTC_GEN_WORD_WRAP,
  RTC_GEN_TOOL_BAR, RTC_GEN_STATUS_BAR, RTC_GEN_RULER, RTC_GEN_BACK_COLOR, RTC_GEN_FIELD_BACK_COLOR,
  RTC_GEN_FIELD_NAMES, RTC_GEN_FIELDS_VISIBLE, RTC_GEN_CONTROL_CHARS,
};
// The apply callbacks, one for each page of the control's own.
enum RTCApplyCallback : int {
  RTC_APPLY_INPUT_FIELD, RTC_APPLY_PICTURE, RTC_APPLY_GENERAL, RTC_APPLY_COMPUTE, RTC_APPLY_SELECTED_TEXT,
  RTC_APPLY_PRINT_SPEC,
};

struct RTCPageData {
  kvp::HWND control;
  CKVTxTextCtl* textHost;
  RPInstance* rowpane;
  std::int32_t presentation;
  kvp::HINSTANCE module;
  kvstg_context* storage;
  std::int32_t helpContext;
  kvstg_pool* pool;
  std::uint32_t templateId;
  void (*apply[6])(RTCPageData* data);
  void* painterReport;
  char16_t* storedName;
  char16_t* name;
  char16_t* expression;
  char16_t* caption;
  char16_t* dataValue;
  std::int32_t applied;
  std::int32_t outsidePainter;
  std::int32_t general[13];
  std::int16_t unit;  // 1000 thousandths of an inch, 2540 of a centimetre
  std::int32_t margins[4];  // left, right, top, bottom in the unit
  std::int32_t fieldId;
  std::int16_t alignment;
  std::uint16_t scaleX, scaleY;
  std::uint16_t width;
  std::int16_t attributes;
  std::int32_t dataChanged;
  // the print settings page
  char16_t documentName[32];
  std::int16_t orientation;  // 0 default, 1 landscape, 2 portrait
  std::int16_t paperSize;    // 0 default, -1 customized, else the printer's code
  std::int16_t paperSource;
  std::int16_t prompt;
  std::int16_t expressionType;  // computed field: the type the format library answered
  void* formatPageData;         // computed field in the painter: the library's Format page
  const void* paperSizes;    // the page's lists (std::vector<RTCPaperEntry>)
  const void* paperSources;
};

RTC_API std::int32_t RTC_OpenControlSheet(kvp::HWND control);
RTC_API std::int32_t RTC_OpenInputFieldSheet(kvp::HWND control, std::int32_t fieldId);
RTC_API std::int32_t RTC_OpenSelectedTextSheet(kvp::HWND control);
RTC_API std::int32_t RTC_OpenPictureSheet(kvp::HWND control);
RTC_API std::intptr_t RTC_DlgGeneralProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
RTC_API std::intptr_t RTC_DlgIFProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
RTC_API std::intptr_t RTC_DlgSelectedTextProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
RTC_API std::intptr_t RTC_DlgBitmapProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
RTC_API std::int32_t RTC_OpenComputeSheet(kvp::HWND control, std::int32_t fieldId);
RTC_API std::intptr_t RTC_DlgComputeProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
RTC_API void RTC_ComputeUpdate(RTCPageData* data);
RTC_API std::intptr_t RTC_DlgPrintSpecProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
RTC_API void RTC_PrintSpecUpdate(RTCPageData* data);
RTC_API void RTC_GeneralUpdate(RTCPageData* data);
RTC_API void RTC_IFUpdate(RTCPageData* data);
RTC_API void RTC_SelectedTextUpdate(RTCPageData* data);
RTC_API void RTC_BitmapUpdate(RTCPageData* data);
RTC_API std::int32_t RTC_PropPtrUpdate(KVPointerSheetData* data);
RTC_API std::int32_t RTC_UtilPropFontUpdate(KVFontSheetData* data);
void RTC_FontPageData(RTCPageData* data, KVFontSheetData* font, kvp::gdi::LogFont* logFont);

// The sheet of what stands at the caret (the picture sheet only with
// withPicture): the sheet's answer.
std::int32_t rtc_properties(kvp::HWND control, RTCInstance* r, bool withPicture);
