#pragma once
// Hit testing of the report window and its mouse cursor: the band, row and
// object under a client point, the row under a client y, and the cursor a
// point shows (resize handles, the row-resize area, the pointers of
// objects, bands and the report, and the cursors of a drag in progress).
#include <cstdint>

#include "engine/definition/rprecords.h"

// Drag modes of RPInstance::view.dragMode.
enum : std::int16_t {
  RP_DRAG_NONE = 0,
  RP_DRAG_TOP = 1,
  RP_DRAG_TOPLEFT = 2,
  RP_DRAG_TOPRIGHT = 3,
  RP_DRAG_LEFT = 4,
  RP_DRAG_RIGHT = 5,
  RP_DRAG_BOTTOM = 6,
  RP_DRAG_BOTTOMLEFT = 7,
  RP_DRAG_BOTTOMRIGHT = 8,
  RP_DRAG_MOVE = 9,
  RP_DRAG_ROWRESIZE = 10,
  RP_DRAG_SECOND = 11,            // drags that show the second drag cursor
  RP_DRAG_SECOND_OTHER = 12,
  RP_DRAG_ROWRESIZE_END = 13,     // drags related to a row resize
  RP_DRAG_ROWRESIZE_OTHER = 14,
};

// 1 with an object found, -1 without an object in the row-resize area, 0
// otherwise. *row is -1 when no row applies; *offset is y within a group or
// summary band. The row found becomes the row under the mouse.
std::int32_t rpHitTest(RPInstance* instance, std::int32_t x, std::int32_t y, RPObjectDef** object,
                       std::int32_t* row, RPBandDef** band, std::int16_t* offset, std::int32_t option);
// The row at a client y (x matters in the label style), or -1.
std::int32_t rpRowFromY(RPInstance* instance, std::int32_t x, std::int32_t y);
// Sets the mouse cursor and the drag mode for a client point.
void rpSetCursorForPoint(RPInstance* instance, std::int32_t x, std::int32_t y);
// The cursor chosen again at the mouse's current position over the window.
void rpRefreshCursor(RPInstance* instance);
