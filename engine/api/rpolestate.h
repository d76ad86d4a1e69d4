#pragma once
// The in-place state of a report's OLE objects, kept by the engine in the
// instance and read and filled by the window layer (through external
// function 31): which object of which report is active in place, the
// window that the window layer lends it, the menu values handed between
// the window layer and the OLE layer, and the frame mode. Natural layout;
// the window layer's view of the record is checked against these offsets.
#include <cstddef>
#include <cstdint>

#include "engine/export.h"

struct RPInstance;
struct RPOleDef;

struct RPOleState {
  RPInstance* instance;       // the instance whose object is active in place
  void* reportWindow;         // that instance's window
  void* inPlaceWindow;        // lent by the window layer on notification 2342
  RPOleDef* activeObject;     // none when nothing is active
  void* activeControl;        // the active object's control
  std::int32_t menuCount;     // filled by the window layer on notification 2344
  void* menuEntries;          // given by the OLE layer before notification 2345
  std::int16_t frameMode;     // filled by the window layer on notification 2352
  std::uint8_t reserved[14];
};

inline constexpr std::size_t RP_OLESTATE_INPLACE_WINDOW = offsetof(RPOleState, inPlaceWindow);
inline constexpr std::size_t RP_OLESTATE_MENU_COUNT = offsetof(RPOleState, menuCount);
inline constexpr std::size_t RP_OLESTATE_MENU_ENTRIES = offsetof(RPOleState, menuEntries);
inline constexpr std::size_t RP_OLESTATE_FRAME_MODE = offsetof(RPOleState, frameMode);
static_assert(RP_OLESTATE_INPLACE_WINDOW == 16 && RP_OLESTATE_MENU_COUNT == 40 && RP_OLESTATE_MENU_ENTRIES == 48 &&
              RP_OLESTATE_FRAME_MODE == 56);

// The engine's in-place exports (window: a report control window).
KVPANE_EXTERN_C RPOleState* rpOleGetControlInfo(void* window);
KVPANE_EXTERN_C void rpOleReset(void* window, std::int32_t destroy);
KVPANE_EXTERN_C void rpOleIPactivate(void* window, std::int32_t activated);
KVPANE_EXTERN_C std::int32_t rpOleDeactivate(void* window, std::int32_t noRetry, void* windowToClose);
KVPANE_EXTERN_C void rpOleIPResize(void* window);

// What the report window's mouse handling asks of the OLE objects (reached
// by weak reference, so that a program without the OLE objects still
// links): the object under a point that a double click activates (none
// outside print preview's rules: the caller asks only outside it), its
// activation (1 activated), and a button press outside the object active in
// place, which deactivates it.
class RPGob;
RPGob* rpOleObjectAtPoint(RPInstance* instance, std::int32_t x, std::int32_t y);
std::int32_t rpOleActivateObject(RPInstance* instance, RPGob* object);
void rpOleButtonDown(RPInstance* instance, std::int32_t x, std::int32_t y);
