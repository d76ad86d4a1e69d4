#pragma once
// The control window's own message handlers: painting and sizing, keys,
// focus and access keys, mouse buttons and timers, mouse movement with
// tooltips and hover, the in-place editors' commands, and moving and
// resizing objects and rows with the mouse. They are members of
// RPRowpaneCtrl; rpInstallControlHandlers makes the dispatcher call them.
#include <cstdint>

#include "engine/control/rpctrlwnd.h"
#include "engine/definition/rplive.h"
#include "platform/gdi/types.h"

class RPPaintService;
class RPGob;
struct RPColumnDef;
struct RPEditorEntry;

// Makes the report windows' messages reach the handlers below (the
// library's entry calls it). The previous handlers are kept for tests.
void rpInstallControlHandlers();
// The handlers as the dispatcher calls them.
RPCtrlHandlers* rpControlHandlers();

// 1 when the text carries the access key: the character after its last
// single ampersand, lower-cased, is the key (a doubled ampersand is a
// literal one); else 0.
std::int32_t rpMnemonicOf(const char16_t* text, char16_t key);

// The feedback frame of an object drag (drawn with the device context's
// raster operation, so that drawing it twice restores the pixels).
void DrawResizeFrame(kvp::HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// The message box of the handlers (the limit box of rich-text columns):
// MessageBoxW by default; tests may record it instead.
namespace rpctl {

// The paint service of the instance's report, or none.
RPPaintService* Paint(RPInstance* r);
// Invalidation and update go through the instance's screen renderer.
void Invalidate(RPInstance* r, const kvp::gdi::Rect* rect, bool erase);
void Update(RPInstance* r);
// The current cell: its tab-order column object, definition, edit-style
// word (from the query-mode rules in query mode) and editor entry; none
// when there is no current column.
struct Current {
  RPGob* object = nullptr;
  RPColumnDef* def = nullptr;
  std::uint32_t style = 0;
  RPEditorEntry* entry = nullptr;
  std::int32_t row = -1;  // the data row (row offset applied), 0-based
};
Current CurrentCell(RPInstance* r);
// The script object of an object for the owner's notification, kept in the
// notification's object slot (3 unless told).
void SetScriptObject(RPInstance* r, RPObjectDef* object, std::int32_t slot = 3);
// The owner's answer to a notification (0 without an owner).
std::int32_t Notify(RPInstance* r, std::int16_t code);
// x given to the owner: mirrored for the tree styles in a right-to-left
// window.
std::int32_t OwnerX(RPInstance* r, std::int32_t x);

}  // namespace rpctl
