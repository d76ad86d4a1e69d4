#pragma once
// The window layer's control record: one per runtime window, control, user
// object, drawing object or data store, filled from the object's attributes,
// kept in the window property named by the atom "CTLDATA" and read by the
// window procedures of kvvm and by the drawing and three-dimensional look of
// kvshared. The record lives in memory only; handles and pointers are
// pointer-sized.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/user/user.h"

class CCTRL_DrawService;
class OB_OBJECT;
struct shlist;

struct CTLDATA {
  std::uint32_t classId;      // system class number of the object
  OB_OBJECT* object;          // the script object; counted from attach on
  char16_t* className;        // window class for creation, owned
  kvp::WNDPROC prevWndProc;   // the native class's procedure
  std::uint32_t style;
  std::uint32_t exStyle;
  kvp::HWND hwnd;
  kvp::HWND hwndTabNext;
  kvp::HWND hwndTabPrev;
  kvp::HFONT hFont;           // the task's resources, released by teardown
  kvp::HICON hIconLarge;
  kvp::HICON hIconSmall;
  kvp::HBRUSH hBackBrush;
  kvp::HCURSOR hCursor;
  std::int32_t x;             // pixels
  std::int32_t y;
  std::int32_t width;
  std::int32_t height;
  std::int32_t borderCode;    // 0 none ... 6 raised
  std::int32_t tabOrder;
  std::int32_t accelerator;
  std::int32_t dragAuto;
  std::int32_t bringToTop;
  std::uint32_t backColor;    // runtime colour values
  // Bit 25 marks the system's window-text colour.
  std::uint32_t textColor;
  const char16_t* tag;        // into the object's fields, not owned
  char16_t* text;             // not owned, except the data store's own copy
  const char16_t* pointerName;
  const char16_t* dragIconName;
  kvp::gdi::LogFont font;          // height -1: no font of its own
  void* createData;           // per-kind creation block, owned
  void* runData;              // per-kind run-time block, owned, kept across a refresh
  CTLDATA* firstChild;
  CTLDATA* nextSibling;       // the chain ends at null or at -1
  void* task;
  std::int32_t kind;          // control-kind code 0 to 19
  kvp::HWND hwndParent;
  shlist* ddeServerList;
  shlist* ddeClientList;
  // The themed drawing service of a check-box or radio-button window, kept
  // only while themes are supported; null otherwise.
  CCTRL_DrawService* drawService;
  std::uint32_t classFlag;
  void* accessible;
  std::uint32_t accessibleMade;
  void* keyboardLayout;
  // The runtime created the object (children of user objects, tab pages):
  // it is destroyed when its window closes.
  std::uint32_t ownsObject;
};

// The property the record is kept under.
inline constexpr const char16_t* kCtlDataProperty = u"CTLDATA";
// Bit 25 of a runtime colour value: the system's window-text colour.
inline constexpr std::uint32_t kCtlColorWindowText = 0x02000000u;
