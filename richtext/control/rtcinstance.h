#pragma once
// The rich-text control's library state, its creation block and the
// per-window instance record. The record is reached through the window
// property "RTC" (a movable block holding its address); the engine's
// presentation window reads that property and the record's wndProc field
// itself, so the field order is fixed. Handles and pointers are
// pointer-sized; the other fields keep their 32-bit widths.
#include <cstddef>
#include <cstdint>

#include "engine/api/rpinterfaces.h"
#include "platform/user/user.h"

struct kvstg_context;
struct kvstg_pool;
class CKVTxTextCtl;
class CKVTxBarCtl;

// The creation block: 41 words, zero-filled by the creator. Texts and
// pointers are pointer-sized here.
struct RPRichTextOptions {
  std::uint32_t inputFieldBackColor;  // 0
  std::int32_t hScrollBar;            // 1
  std::int32_t vScrollBar;            // 2
  std::int32_t modified;              // 3
  std::int32_t wordWrap;              // 4
  std::int32_t pictureFrame;          // 5
  std::int32_t engineFlags[2];        // 6, 7
  std::int32_t controlCharsVisible;   // 8
  std::int32_t inputFieldsVisible;    // 9
  std::int32_t inputFieldNamesVisible;  // 10
  std::int32_t showRuler;             // 11
  std::int32_t showStatusBar;         // 12
  std::int32_t showButtonBar;         // 13
  std::int32_t headerFooter;          // 14
  std::int32_t popMenu;               // 15
  const char16_t* bodyRtf;            // 16
  const char16_t* headerRtf;          // 17
  const char16_t* footerRtf;          // 18
  const char16_t* documentFile;       // 19
  std::uint32_t backColor;            // 20
  std::int32_t unused21, unused22;    // 21, 22
  const char16_t* pointerName;        // 23
  void* computeList;                  // 24
  void* columnList;                   // 25
  void* painterContext;               // 26
  std::int32_t measure;               // 27
  std::int32_t rowpaneBound;          // 28
  std::int32_t displayOnly;           // 29
  std::int32_t option30;              // 30
  std::int32_t marginLeft, marginTop, marginRight, marginBottom;  // 31-34
  const char16_t* documentName;       // 35
  std::int32_t paperSize;             // 36
  std::int32_t orientation;           // 37
  const void* logFont;                // 38
  std::int32_t inPlaceEditor;         // 39
  std::int32_t hiddenEditor;          // 40
};

// The print request of message 3139, which draws rich text into a device
// context. Margins and width are in twips, origins in device units.
struct RTCPrintRequest {
  kvp::HDC dc;
  const char16_t* text;
  std::int32_t top;      // negative: every page, one below the other
  std::int32_t left;     // negative: the text starts left of the device origin
  std::int32_t width;    // the page's width from the device origin
  std::int32_t originY;  // the viewport's vertical origin for every page, when -1 or less
  double pageDivisor;    // turns the component's page height into device units
  std::int32_t originX;  // the viewport's horizontal origin for a negative left margin
  std::uint16_t zoom;
};

struct RTCInstance {
  kvp::HWND hwndText;
  kvp::HWND reserved1[2];
  kvp::HWND hwndRuler;
  kvp::HWND hwndButtonBar;
  kvp::HWND hwndStatusBar;
  RPInstance* rowpaneHandle;
  kvp::HINSTANCE hinstWindow;
  kvp::HINSTANCE hinstLibrary;
  void* fieldTable;
  void* hbrBack;
  void* hPopupMenu;
  void* hMenu;
  void* computeList;
  void* columnList;
  std::int32_t reserved2;
  kvstg_context* storage;
  kvstg_pool* pool;
  std::int32_t currentRow;
  std::int32_t reserved3;
  std::uint32_t backColor;
  std::int32_t printPage;
  std::int32_t printPageCount;
  std::int32_t reserved4;
  std::int32_t findFlags, findStart;
  std::int32_t currentColumn;
  std::int32_t columnCount, bound;
  std::int32_t popMenu;
  std::int32_t hScrollBar, vScrollBar;
  std::int32_t headerFooter;
  std::int32_t reserved5;  // read, never written: stays 0
  std::int32_t sharedData;
  std::int32_t printing;
  std::int32_t reserved6;  // read, never written: stays 0
  std::int32_t rowpaneBound;
  std::int32_t displayOnly;
  std::int32_t retrieveAsRequired;
  std::int32_t retrieved;
  std::int32_t option30;
  std::int32_t reserved7[3];
  std::int32_t scrollWord;
  std::int32_t componentStatus;
  char16_t* scratch;
  void* painterContext;
  char16_t* pointerName;
  std::intptr_t eventArgs[6];
  RTC_PrintSpec printSetup;
  char16_t* findText;
  kvp::HMODULE hFormatLib;
  kvp::HMODULE hHelpLib;
  void* formatFns[25];
  kvp::WNDPROC wndProc;
  void* findDialogState;
  void* preview;
  void* formatFnsTail;
  std::int32_t reserved8[5];
  CKVTxTextCtl* textHost;
  CKVTxBarCtl* buttonBarHost;
  CKVTxBarCtl* rulerHost;
  CKVTxBarCtl* statusBarHost;
  std::uint32_t inputFieldBackColor;
  std::int32_t showStatusBar, showButtonBar, showRuler;
  std::int32_t inPlaceEditor;
  std::int32_t hiddenEditor;
  std::int32_t rtfSizeLimit;
  kvp::HWND hwndFocusTarget;
  std::int32_t textLengthLimit, lastTextLength;
  std::int32_t formatWatch;
  std::int16_t watchedFormat[6];
  std::uint32_t watchedColors[2];
  char16_t fontName[32];
};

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
