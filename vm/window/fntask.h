#pragma once
// The window layer's state of one run (one per session context that runs
// windows): made zero-filled by FN_Init from the run's storage context, kept
// in the session context's windowState until FN_Uninit frees it. Counters
// and flags are 32-bit; handles and pointers are pointer-sized. The parts of
// the window layer that use a field own its meaning.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/user/user.h"

struct kvstg_context;
struct shlist;
class OB_OBJECT;

struct FnTaskState {
  std::int32_t showCommand;        // -1 when none was given
  std::int32_t loopDepth;          // main message loops now running
  std::int32_t responseCount;      // response windows open
  std::int32_t idleTimerOn;
  std::int32_t restartRequested;
  std::int32_t appActive;          // 1 while the application object exists and runs
  std::int32_t menuEventRunning;
  std::int32_t eventsSuspended;
  std::int32_t hosted;             // 0 for an executable run, 1 for every other starter
  kvp::HBRUSH ditherBrush;         // the 16 x 16 halftone brush of executable runs
  kvp::HWND currentWindow;
  kvp::HWND frameWindow;
  std::uintptr_t idleTimerId;
  kvp::HWND mdiClient;
  std::uint32_t startTick;
  std::uint32_t lastInputTick;
  std::int32_t runFlags;
  kvp::HICON appIcon;
  kvp::HICON appSmallIcon;
  char16_t* commandLine;
  kvstg_context* storage;          // the storage context of the run
  void* accelTable;
  kvp::HMODULE vmInstance;         // this library
  kvp::HMODULE exeInstance;        // the starter's instance handle
  kvp::HMODULE startInstance;
  kvp::HMODULE prevInstance;
  shlist* windowList;
  void* resourceList;
  shlist* fileList;
  shlist* menuList;
  shlist* popupList;
  char16_t** libraryNames;
  OB_OBJECT* appObject;
  OB_OBJECT* messageObject;
  std::uint32_t appClass;
  std::uint32_t ddeTimeout;
  void* fileNumbers;               // the file-number table of the file built-ins
  std::uint32_t fileNumberCount;
  kvp::HWND helperWindow;
  void* testApi;                   // the test-automation registrar, or null
  std::int32_t pendingLoopExits;
  std::int32_t endLoop;
  std::int32_t oleLayerStarts;     // OLE-layer starts made for this run's controls
  std::int32_t windowsShown;       // windows shown so far in this run
  shlist* adoptedMenuItems;        // menu item records made for the MDI client's own items
  void* mailState;                 // the mail functions' logged-on sessions, null before the first logon
  kvp::HWND inPlaceControl;        // the OLE control active in place, or null
  kvp::HWND inPlaceRowpane;        // the Rowpane whose OLE object is active in place, or null
  kvp::HWND hostForm;              // the form a host passed to FN_RunForm, or null
  // DDE: the message whose event runs (partner and parameter 0 when none),
  // the window that received it, and the answer its handler sends after
  // the event (positive when greater than 0).
  std::uint32_t ddeMessage;
  kvp::HWND ddePartner;
  kvp::LPARAM ddeParam;
  kvp::HWND ddeReceiver;
  std::int32_t ddeAck;
  // The run's accessibility service (an ISH_AccessibleService reference,
  // made on first use, released by FN_Uninit) and the accessibility error
  // boxes already shown in this run (bit n: text 1200 + n).
  void* accessibleService;
  std::uint32_t accessibleBoxes;
  // Control records detached with their parent window while their own
  // windows still exist: those windows' WM_DESTROY and WM_NCDESTROY come
  // after the parent's and read the record through its property, so each
  // block is freed once its window is gone.
  shlist* detachedRecords;
  // A HALT that asked for the Close event: the event is running (a HALT
  // inside it changes nothing), and it ran (Message's longparm is then the
  // exit code).
  std::int32_t haltClosing;
  std::int32_t haltClosed;
};
