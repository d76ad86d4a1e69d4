#pragma once
// The engine's in-place exports and what the report window asks of its OLE
// objects; the state record is base/contracts/olestate.h.
#include <cstdint>

#include "base/contracts/olestate.h"
#include "engine/export.h"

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
