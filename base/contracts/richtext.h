#pragma once
// The rich-text control's creation block, its print request and the
// per-window instance record, as the control and the engine read them. The
// record is reached through the window property "RTC" (a movable block
// holding its address); the engine's presentation window reads that
// property and the record's wndProc field itself, so the field order is
// fixed. Handles and pointers are pointer-sized; the other fields keep their
// 32-bit widths.
#include <cstddef>
#include <cstdint>

#include "base/contracts/rteprintinfo.h"
#include "platform/dl/dl.h"
#include "platform/user/user.h"

struct RPInstance;
struct kvstg_context;
struct kvstg_pool;
class CKVTxTextCtl;
class CKVTxButtonBarCtl;
class CKVTxRulerCtl;
class CKVTxStatusBarCtl;

// The creation block: 41 words, zero-filled by the creator. Texts and
// pointers are pointer-sized here. Both creators (the engine and the window
// layer) fill it through this record; the words the control does not read
// (6, 7 and 21) carry what the creators put there.
struct RPRichTextOptions {
  std::uint32_t inputFieldBackColor;  // 0
  std::int32_t hScrollBar;            // 1
  std::int32_t vScrollBar;            // 2
  std::int32_t modified;              // 3
  std::int32_t wordWrap;              // 4
  std::int32_t pictureFrame;          // 5
  std::int32_t returnsVisible;        // 6: not read
  std::int32_t spacesVisible;         // 7: not read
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
  std::int32_t undoDepth;             // 21: the window layer's, not read
  std::int32_t unused22;              // 22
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
static_assert(offsetof(RPRichTextOptions, bodyRtf) == 64 && offsetof(RPRichTextOptions, backColor) == 96 &&
              offsetof(RPRichTextOptions, pointerName) == 112 && offsetof(RPRichTextOptions, measure) == 144 &&
              offsetof(RPRichTextOptions, marginLeft) == 160 && offsetof(RPRichTextOptions, documentName) == 176 &&
              offsetof(RPRichTextOptions, logFont) == 192 && sizeof(RPRichTextOptions) == 208);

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
  CKVTxButtonBarCtl* buttonBarHost;
  CKVTxRulerCtl* rulerHost;
  CKVTxStatusBarCtl* statusBarHost;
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

// Loads the rich-text control's library (a reference the caller releases
// with kvp::dl::free_library); null when it is not there. It is asked for
// by its library name, which the library loader maps to the file it ships
// as, beside the calling module first.
inline kvp::HMODULE rpLoadRichTextLibrary() { return kvp::dl::load_library(u"kvrichtext.dll"); }
