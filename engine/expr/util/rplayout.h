#pragma once
// Row layout and item geometry: the lines that rows form, where a line
// begins with its group headers, which rows the view shows, the client
// rectangles of rows, items and label cells, and the row, column and object
// under a client point. Rows carry their laid-out position and height in
// pixels in the report's own row record (RPRowSlot); the control window
// keeps the view (RPInstance::view) and the client size (RPScreen).
#include <cstdint>

#include "engine/definition/table/rpdatatable.h"
#include "platform/gdi/types.h"

// Instance flags the layout reads.
inline constexpr std::uint32_t RP_STATE_VARIABLE_HEIGHTS = 0x800000;  // stateFlags
inline constexpr std::uint32_t RP_OPTION_SKIP_EMPTY_ROWS = 0x400;     // optionFlags

// ---- bands and client coordinates
// A band's height in pixels (none: 0).
std::int32_t rpBandHeightPixels(RPInstance* instance, const RPBandDef* band);
// The client top of the detail area (below the header bands) and of the
// footer band; the height of the data area between them.
std::int32_t rpDetailTop(RPInstance* instance);
std::int32_t rpFooterTop(RPInstance* instance);
std::int32_t rpDataAreaHeight(RPInstance* instance);
// Report coordinates in the band (detail positions scroll with the rows)
// and in the pane, to client coordinates, clamped to -32767..32767.
std::int32_t rpToClientY(RPInstance* instance, std::int32_t y, const RPBandDef* band);
std::int32_t rpToClientX(RPInstance* instance, std::int32_t x, std::int16_t pane);
// The client width and height, the split position (0 when not split).
std::int32_t rpClientWidth(RPInstance* instance);
std::int32_t rpClientHeight(RPInstance* instance);
std::int32_t rpSplitPosition(RPInstance* instance);

// ---- rows and lines
// The report's row record of a primary row; none outside the buffer.
RPRowSlot* rpRowSlotAt(RPInstance* instance, std::int32_t row);
std::int32_t rpPrimaryRowCount(const RPInstance* instance);

struct RPRowLayout {
  std::int32_t row;
  std::int32_t position;
  std::int32_t firstRow;       // of the row's line
  std::int32_t lastRow;
  std::int32_t firstVisible;   // first row of the line with a height, or -1
  std::int32_t lastVisible;
  std::int32_t newPage;        // the line starts another page than the row before it
  std::int32_t groupStart;     // a group starts at the line's first row
  std::int32_t above;          // the adjusted position lies above the row's position
  std::int32_t adjusted;       // where the line begins, group headers included
};
// The adjusted position of the row's line, -1 for a row outside the primary
// buffer (the record then keeps its start values).
std::int32_t rpGetRowLayout(RPInstance* instance, std::int32_t row, RPRowLayout* layout);
std::int32_t rpGetPrevLineLayout(RPInstance* instance, RPRowLayout* layout);
std::int32_t rpGetNextLineLayout(RPInstance* instance, RPRowLayout* layout);
// The farthest row from `from` towards `to` at the same position (*edge)
// and the farthest of those with a height (*visible, -1 when none).
void tblFindLineExtent(RPInstance* instance, std::int32_t position, std::int32_t from, std::int32_t to,
                       std::int32_t* edge, std::int32_t* visible);
// The first row whose position is greater (the row count when none).
std::int32_t rpRowAfterPosition(RPInstance* instance, std::int32_t position);
// The first row with a height of the line at or above the position.
std::int32_t rpRowAtPosition(RPInstance* instance, std::int32_t position);

// ---- rectangles
// 1 and the row's client rectangle when the row lies on the current page.
std::int32_t rpGetRowRect(RPInstance* instance, kvp::gdi::Rect* rect, std::int32_t row);
// The client rectangle of a column, table-blob or ink-picture object in a
// row (the row's rectangle for no object): 1, or 0.
std::int32_t rpGetItemRect(RPInstance* instance, kvp::gdi::Rect* rect, std::int32_t row, RPObjectDef* object,
                           std::int16_t pane);
// The rectangle in which the item of the tab position is edited, clipped by
// the split and by foreground objects: 1, or 0 when it is not visible.
std::int32_t rpGetItemRectInView(RPInstance* instance, kvp::gdi::Rect* rect, std::int32_t row,
                                 std::int32_t tabPosition, std::int32_t shownOnly);
// The label cell of a row of the label style.
void rpGetLabelRect(RPInstance* instance, kvp::gdi::Rect* rect, std::int32_t row);
// Recomputes the first and last row shown (the data table's page rows);
// when either changed, the page aggregates are recalculated through the
// data store's recalculation (installed by the aggregate module).
void rpUpdateVisibleRows(RPInstance* instance);
using RPPageAggregateRecalc = void (*)(RPInstance* instance);
void rpSetPageAggregateRecalc(RPPageAggregateRecalc recalc);
// Rebuilds the group breaks of the primary buffer (with the groups' sort
// when sort is non-zero) through the group module's build, which installs
// itself; nothing happens while it is not linked.
using RPGroupRebuild = void (*)(RPInstance* instance, std::int32_t sort);
void rpSetGroupRebuild(RPGroupRebuild rebuild);
void rpRebuildGroups(RPInstance* instance, std::int32_t sort);
// The refresh that ends a retrieval, its continuation and a sort: the
// report-wide aggregates recalculated over the primary rows now when drawing
// is on or the report prints, else marked pending so that the first read of
// one computes them. The recalculation is the aggregate module's, which
// installs itself; while none is installed they are left pending.
using RPTableAggregateRecalc = void (*)(RPInstance* instance);
void rpSetTableAggregateRecalc(RPTableAggregateRecalc recalc);
void rpRedraw(RPInstance* instance);

// ---- points
bool rpPtInRect(const kvp::gdi::Rect& rect, std::int32_t x, std::int32_t y);
// The item hit test of the point searches: the object is hit in the
// evaluation row (a column's row offset applied) at the point.
bool rpHitItem(RPInstance* instance, RPObjectDef* object, std::int32_t x, std::int32_t y, std::int16_t pane);
// The row and tab position of the column under a client point: 1, or 0.
std::int32_t rpRowColFromPoint(RPInstance* instance, std::int32_t x, std::int32_t y, std::int32_t* row,
                               std::int32_t* tabPosition);
// Records in the instance's view the object and the 1-based row (0 for
// none) under a client point.
void rpFindObjectAtPoint(RPInstance* instance, std::int32_t x, std::int32_t y, std::int32_t detailOnly);
