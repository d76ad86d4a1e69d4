#pragma once
// The rich-text control's library state and what its sources share of the
// instance record (base/contracts/richtext.h).
#include <cstdint>

#include "base/contracts/richtext.h"
#include "base/contracts/rpinterfaces.h"
#include "platform/user/user.h"

// The report painter's record that a control made inside the painter gets
// (creation word 26).
struct RTCPainterContext {
  void* report;             // the first argument of every KRP_RTE_* call
  const char16_t* caption;  // of the sheets and their message boxes
  std::int32_t helpContext; // 0: no help
  std::int32_t noValidationPage;
};

// The entries of the record's formatFns table: the help function of kvsys120,
// then the format library's functions in this order (UpdateHeaderFooter is
// kept apart, in formatFnsTail).
enum RTCFormatFn : int {
  KV_HELP_FOR_DIALOG = 0, KRP_SET_NEED_SAVE, KRP_GENERAL_INIT, KRP_GENERAL_UPDATE, KRP_PRINT_SPEC_INIT,
  KRP_PRINT_SPEC_UPDATE, KRP_PTR_GET, KRP_PTR_UPDATE, KRP_GET_COLUMN_ATTRIBUTES, KRP_GET_COLUMN_WIDTH,
  KRP_GET_COMPUTE_EXPRESSION, KRP_GET_COMPUTE_ATTRIBUTES, KRP_GET_COMPUTE_WIDTH, KRP_VERIFY_COMPUTE_NAME,
  KRP_VERIFY_EXPR, KRP_MODIFY_EXPR, KRP_MODIFY_COMPUTE, KRP_MODIFY_COLUMN, KRP_DELETE_COMPUTE, KRP_ADD_COMPUTE,
  KRP_VALIDATION_PROP_SHEET, KRP_FORMAT_PROP_SHEET, KRP_BACK_COLOR_UPDATE, KRP_IF_BACK_COLOR_UPDATE, KRP_REDO_VIEW,
};

// The settings of the Find and Replace dialogs, kept between uses.
struct RTCFindState {
  kvp::HWND control;  // the window the searches run in
  char16_t* findText;
  char16_t* replaceText;
  std::int16_t direction;  // 0 after Cancel, 1 all, 2 down, 3 up
  std::int32_t matchCase;
  std::int32_t wholeWords;
};

// Process-wide state, written at process attach and detach only.
struct RTCLibraryState {
  kvp::HMODULE moduleHandle = nullptr;
  kvp::HMODULE engineModule = nullptr;
  kvrp::IKV_RP_ExternalFunctions* externalFunctions = nullptr;
  kvrp::IKV_RP_SemanticFunctions* semanticFunctions = nullptr;
  std::int32_t pasteBusy = 0;
};
RTCLibraryState& rtc_state();

void RTC_LibraryAttach(kvp::HMODULE module);
void RTC_LibraryDetach();

// The record of a window (property "RTC"), or null.
RTCInstance* rtc_instance(kvp::HWND control);
// The record with its text host, or null.
RTCInstance* rtc_ready(kvp::HWND control);
std::int32_t RTC_CreateInstance(kvp::HWND control, const RPRichTextOptions* options);
void rtc_destroy_instance(kvp::HWND control, RTCInstance* record);
// Presentation mode: the control shows a Rowpane's rows.
inline bool rtc_presentation(const RTCInstance* r) { return r && r->rowpaneBound; }

// The string table of the library.
inline constexpr std::uint32_t RTC_STR_ALL_SELECTED = 535;
inline constexpr std::uint32_t RTC_STR_NOTHING_SELECTED = 536;
inline constexpr std::uint32_t RTC_STR_TEXT_SELECTED = 537;
inline constexpr std::uint32_t RTC_STR_ERROR_CAPTION = 538;
inline constexpr std::uint32_t RTC_STR_DISPLAY_ONLY = 539;
inline constexpr std::uint32_t RTC_STR_LOAD_ERROR = 540;
